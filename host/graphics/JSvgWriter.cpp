/*
 * Appends one SVG element to text_ for each drawing call, skipping calls that would show nothing.
 * The result is a bare run of elements, with no enclosing svg element. Colours go through
 * colorText and text through escape before they reach the markup.
 */
#include "JSvgWriter.h"

#include <algorithm>
#include <cstdio>

namespace {

// Below this a text would only be a smudge; it is left out (as the cairo back end does).
constexpr double kSmallestText = 4.0;
// Width of an average character of DejaVu Sans, in font sizes: enough to tell whether a text
// needs squeezing into its box (the browser then fits it exactly with textLength).
constexpr double kAverageCharacter = 0.6;

// Six significant digits, without trailing zeros: 9.60 becomes 9.6 and 100.0 becomes 100.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

JSvgWriter::JSvgWriter(double largestText) : largestText_(largestText) {}

std::string JSvgWriter::colorText(const JColor& color) {
  char text[8];
  // Clamping keeps each channel to two hex digits, so the text and its terminating zero fill the 8
  // bytes exactly: (300, -5, 16) gives #ff0010.
  std::snprintf(text, sizeof text, "#%02x%02x%02x", std::clamp(color.r, 0, 255), std::clamp(color.g, 0, 255),
                std::clamp(color.b, 0, 255));
  return text;
}

std::string JSvgWriter::escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Without the cast, where char is signed, the bytes of a multi-byte UTF-8 character would
        // be negative, count as below 0x20 and be replaced.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
  return out;
}

void JSvgWriter::fillRect(const JColor& color, const JRect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return;
  text_ += "<rect x=\"" + std::to_string(rect.x) + "\" y=\"" + std::to_string(rect.y) + "\" width=\"" +
           std::to_string(rect.width) + "\" height=\"" + std::to_string(rect.height) + "\" fill=\"" +
           colorText(color) + "\"/>";
}

void JSvgWriter::drawString(const JColor& color, const std::string& text, const JRect& box) {
  if (text.empty() || box.width <= 0 || box.height <= 0) return;
  const double size = std::min(largestText_, box.height * 0.8);
  if (size < kSmallestText) return;
  // size() counts bytes, so text outside ASCII is estimated wider than its characters. With 20
  // bytes, a box 100 wide and 20 high and a largest size of 12, size is min(12, 16) = 12 and the
  // estimate 20 * 12 * 0.6 = 144, above 100, so textLength is set to 100.
  const double estimated = static_cast<double>(text.size()) * size * kAverageCharacter;
  std::string fit;
  if (estimated > box.width) fit = " textLength=\"" + std::to_string(box.width) + "\" lengthAdjust=\"spacingAndGlyphs\"";
  text_ += "<text x=\"" + number(box.x + box.width / 2.0) + "\" y=\"" + number(box.y + box.height / 2.0) +
           "\" font-size=\"" + number(size) + "\" text-anchor=\"middle\" dominant-baseline=\"central\" fill=\"" +
           colorText(color) + "\"" + fit + ">" + escape(text) + "</text>";
}

void JSvgWriter::drawLine(const JColor& color, const JFPoint& from, const JFPoint& to, double width) {
  if (width <= 0) return;
  text_ += "<line x1=\"" + number(from.x) + "\" y1=\"" + number(from.y) + "\" x2=\"" + number(to.x) + "\" y2=\"" +
           number(to.y) + "\" stroke=\"" + colorText(color) + "\" stroke-width=\"" + number(width) + "\"/>";
}
