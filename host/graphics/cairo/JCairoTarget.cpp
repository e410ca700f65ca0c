/*
 * Turns drawing operations into cairo calls on a context it borrows and never destroys. Rectangles
 * and lines without a positive size are dropped, and each operation sets its own colour before
 * painting. For text, fittingSize picks the font size and drawString measures again at that size
 * to centre it.
 */
#include "JCairoTarget.h"

#include <algorithm>

namespace jhost {

namespace {

constexpr const char* kFontFamily = "DejaVu Sans";
// Below this a text would only be a smudge; it is left out.
constexpr double kSmallestText = 4.0;

}  // namespace

JCairoTarget::JCairoTarget(cairo_t* cr, double largestText) : cr_(cr), largestText_(largestText) {
  cairo_select_font_face(cr_, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

void JCairoTarget::use(const JColor& color) {
  cairo_set_source_rgb(cr_, color.r / 255.0, color.g / 255.0, color.b / 255.0);
}

void JCairoTarget::fillRect(const JColor& color, const JRect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return;
  use(color);
  cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
  cairo_fill(cr_);
}

double JCairoTarget::fittingSize(const std::string& text, const JRect& box) const {
  if (text.empty() || box.width <= 0 || box.height <= 0) return 0;
  double size = std::min(largestText_, box.height * 0.8);
  if (size < kSmallestText) return 0;
  // Saving and restoring keeps the trial font size from leaking into the context's state.
  cairo_save(cr_);
  cairo_set_font_size(cr_, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr_, text.c_str(), &extents);
  cairo_restore(cr_);
  // With a 100 x 20 box and a largest size of 12, a text 150 wide shrinks to 12 * 100 / 150 = 8;
  // one 400 wide would need 3 and is left out.
  if (extents.x_advance > box.width) size *= box.width / extents.x_advance;
  return size < kSmallestText ? 0 : size;
}

void JCairoTarget::drawString(const JColor& color, const std::string& text, const JRect& box) {
  const double size = fittingSize(text, box);
  if (size <= 0) return;
  cairo_save(cr_);
  cairo_set_font_size(cr_, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr_, text.c_str(), &extents);
  cairo_font_extents_t font;
  cairo_font_extents(cr_, &font);
  const double x = box.x + (box.width - extents.x_advance) / 2.0;
  // Centres the font's ascent and descent, not the ink, so texts in equal boxes share a baseline
  // whatever their letters.
  const double baseline = box.y + (box.height + font.ascent - font.descent) / 2.0;
  use(color);
  cairo_move_to(cr_, x, baseline);
  cairo_show_text(cr_, text.c_str());
  cairo_restore(cr_);
}

void JCairoTarget::drawLine(const JColor& color, const JFPoint& from, const JFPoint& to, double width) {
  if (width <= 0) return;
  use(color);
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
  cairo_move_to(cr_, from.x, from.y);
  cairo_line_to(cr_, to.x, to.y);
  cairo_stroke(cr_);
}

}  // namespace jhost
