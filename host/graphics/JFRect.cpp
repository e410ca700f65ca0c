#include "JFRect.h"

#include <algorithm>

JFRect& JFRect::operator|=(const JFRect& other) {
  if (other.isEmpty()) return *this;
  if (isEmpty()) {
    *this = other;
    return *this;
  }
  const double left = std::min(x, other.x);
  const double top = std::min(y, other.y);
  const double right = std::max(x + width, other.x + other.width);
  const double bottom = std::max(y + height, other.y + other.height);
  *this = JFRect(left, top, right - left, bottom - top);
  return *this;
}

bool JFRect::contains(double px, double py) const {
  // Half-open, so that rectangles laid side by side never both hold a point on their border.
  return !isEmpty() && px >= x && px < x + width && py >= y && py < y + height;
}
