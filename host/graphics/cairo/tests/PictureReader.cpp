/*
 * Turns picture files back into values that a test can compare. For a PNG, cairo decodes the file
 * once in the constructor and the pixels are copied row by row into a vector; at() reads that
 * copy, countDark() is built on at(), and darkColumns() on countDark(). For an SVG, libxml2 parses
 * the file and collect() walks the tree, appending shapes to one list. A file that cannot be read
 * throws in both cases, while a missing attribute does not: it reads as 0, black or an empty text.
 */
#include "PictureReader.h"

#include <cairo.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace jtest::picture {

PngPixels::PngPixels(const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  // Cairo reports failure through a surface in an error state, not a null pointer. Owning it
  // before the status check means that the throw below releases it too.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owner(surface, cairo_surface_destroy);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("not a readable PNG: " + path);
  }
  cairo_surface_flush(surface);
  width_ = cairo_image_surface_get_width(surface);
  height_ = cairo_image_surface_get_height(surface);
  // The bytes from one row to the next, which may be more than the pixels fill; rows are therefore
  // found by stride, not by width.
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  pixels_.reserve(static_cast<std::size_t>(width_) * height_);
  for (int y = 0; y < height_; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width_; ++x) {
      const std::uint32_t p = row[x];  // native-endian xRGB
      pixels_.emplace_back(static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                           static_cast<int>(p & 0xff));
    }
  }
}

JColor PngPixels::at(double x, double y) const {
  // Floor, not a bare cast: -0.5 must become -1 and read as outside, where a cast would give 0 and
  // the first pixel.
  const int px = static_cast<int>(std::floor(x));
  const int py = static_cast<int>(std::floor(y));
  if (px < 0 || py < 0 || px >= width_ || py >= height_) return JColor::white;
  return pixels_[static_cast<std::size_t>(py) * width_ + px];
}

int PngPixels::countDark(const JRect& box, int limit) const {
  int count = 0;
  for (int y = box.y; y < box.y + box.height; ++y) {
    for (int x = box.x; x < box.x + box.width; ++x) {
      const JColor c = at(x, y);
      // All three components must lie below the limit, so pure blue (0, 0, 255) is not dark at
      // 100. A box may reach past the picture, since at() gives white there.
      if (c.r < limit && c.g < limit && c.b < limit) ++count;
    }
  }
  return count;
}

std::pair<int, int> PngPixels::darkColumns(const JRect& box, int limit) const {
  int first = -1, last = -1;
  for (int x = box.x; x < box.x + box.width; ++x) {
    // Each column is counted as a box one pixel wide. Empty columns between letters are skipped
    // but stay within the range, as `last` moves on with each later hit.
    if (countDark(JRect(x, box.y, 1, box.height), limit) == 0) continue;
    if (first < 0) first = x;
    last = x;
  }
  return {first, last};
}

namespace {

std::string attribute(xmlNode* node, const char* name) {
  // xmlGetProp hands over a copy that the caller must free, hence the std::string made before
  // xmlFree.
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return "";
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// "#rrggbb".
JColor hexColor(const std::string& text) {
  // Other notations, such as a colour name or "#fff", come out black. "#0ac81e" gives 10, 200, 30.
  if (text.size() != 7 || text[0] != '#') return JColor(0, 0, 0);
  const long value = std::strtol(text.c_str() + 1, nullptr, 16);
  return JColor(static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff), static_cast<int>(value & 0xff));
}

double number(xmlNode* node, const char* name) { return std::atof(attribute(node, name).c_str()); }

// Siblings by the loop, children by recursion after their parent: this keeps the list in document
// order.
void collect(xmlNode* node, std::vector<SvgShape>* shapes) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string name(reinterpret_cast<const char*>(node->name));
    SvgShape shape;
    if (name == "rect") {
      shape.kind = SvgShape::FILL;
      shape.color = hexColor(attribute(node, "fill"));
      const double x = number(node, "x"), y = number(node, "y"), w = number(node, "width"), h = number(node, "height");
      // Clockwise, so index 2 is the corner opposite index 0: x 10, y 20, width 30, height 15 give
      // (10, 20), (40, 20), (40, 35), (10, 35).
      shape.points = {JFPoint(x, y), JFPoint(x + w, y), JFPoint(x + w, y + h), JFPoint(x, y + h)};
      shapes->push_back(shape);
    } else if (name == "line") {
      shape.kind = SvgShape::STROKE;
      shape.color = hexColor(attribute(node, "stroke"));
      shape.points = {JFPoint(number(node, "x1"), number(node, "y1")), JFPoint(number(node, "x2"), number(node, "y2"))};
      shapes->push_back(shape);
    } else if (name == "text") {
      shape.kind = SvgShape::TEXT;
      shape.color = hexColor(attribute(node, "fill"));
      shape.points = {JFPoint(number(node, "x"), number(node, "y"))};
      xmlChar* content = xmlNodeGetContent(node);
      if (content != nullptr) {
        shape.text = reinterpret_cast<const char*>(content);
        xmlFree(content);
      }
      shapes->push_back(shape);
      // The content just read includes that of nested elements, so the children are not walked
      // again.
      continue;
    }
    collect(node->children, shapes);
  }
}

}  // namespace

std::vector<SvgShape> readSvgShapes(const std::string& path) {
  xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) throw std::runtime_error("not well-formed XML: " + path);
  std::vector<SvgShape> shapes;
  collect(xmlDocGetRootElement(doc), &shapes);
  // The shapes hold copies of all they need, so the tree can go before they are returned.
  xmlFreeDoc(doc);
  return shapes;
}

// The tolerance holds for each component by itself: at 2, (12, 198, 30) is near (10, 200, 30) and
// (13, 200, 30) is not.
bool near(const JColor& a, const JColor& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

}  // namespace jtest::picture
