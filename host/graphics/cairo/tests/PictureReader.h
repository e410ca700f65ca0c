// Reading back a picture file, for tests: pixels of a PNG (cairo's), and the filled rectangles,
// lines and texts of an SVG (as JSvgWriter writes them: <rect>, <line> and <text> elements).
#pragma once

#include <string>
#include <vector>

#include "JColor.h"
#include "JGeometry.h"

namespace jtest::picture {

class PngPixels {
 public:
  // Throws std::runtime_error when `path` is no readable PNG.
  explicit PngPixels(const std::string& path);
  int width() const { return width_; }
  int height() const { return height_; }
  // The pixel whose square holds (x, y); white outside the picture.
  JColor at(double x, double y) const;
  // Pixels of `box` darker than `limit` in every component.
  int countDark(const JRect& box, int limit = 100) const;
  // Leftmost and rightmost column of `box` with such a pixel; -1, -1 when none.
  std::pair<int, int> darkColumns(const JRect& box, int limit = 100) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<JColor> pixels_;
};

struct SvgShape {
  enum Kind { FILL, STROKE, TEXT } kind = FILL;
  JColor color;                  // its fill, or its stroke
  std::vector<JFPoint> points;   // FILL: the corners from the top left on; STROKE: both ends;
                                 // TEXT: the point it is anchored at
  std::string text;              // TEXT: what it says
};

// Every filled rectangle, line and text of an SVG file, in document order.
// Throws std::runtime_error when the file is not well-formed XML.
std::vector<SvgShape> readSvgShapes(const std::string& path);

// True when `a` and `b` differ by at most `tolerance` in every component.
bool near(const JColor& a, const JColor& b, int tolerance = 8);

}  // namespace jtest::picture
