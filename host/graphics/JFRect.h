// A floating-point rectangle of the canvas; |= makes it the union with another.
#pragma once

class JFRect {
 public:
  constexpr JFRect() = default;
  constexpr JFRect(double x, double y, double width, double height)
      : x(x), y(y), width(width), height(height) {}
  bool operator==(const JFRect& other) const = default;
  // An empty rectangle (width or height not above 0) takes no part in a union.
  bool isEmpty() const { return width <= 0 || height <= 0; }
  // Becomes the smallest rectangle holding both.
  JFRect& operator|=(const JFRect& other);
  bool contains(double px, double py) const;

  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
