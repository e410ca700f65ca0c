// Rectangles and points of the canvas.
//   JRect   integer rectangle (left x, top y, width, height)
//   JFRect  floating-point rectangle; |= makes it the union with another
//   JFPoint floating-point point
#pragma once

class JRect {
 public:
  constexpr JRect() = default;
  constexpr JRect(int x, int y, int width, int height) : x(x), y(y), width(width), height(height) {}
  bool operator==(const JRect& other) const = default;
  int left() const { return x; }
  int top() const { return y; }

  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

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

class JFPoint {
 public:
  constexpr JFPoint() = default;
  constexpr JFPoint(double x, double y) : x(x), y(y) {}
  bool operator==(const JFPoint& other) const = default;

  double x = 0;
  double y = 0;
};
