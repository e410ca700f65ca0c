// An integer rectangle of the canvas: left x, top y, width and height.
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
