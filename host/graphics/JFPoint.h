// A floating-point point of the canvas.
#pragma once

class JFPoint {
 public:
  constexpr JFPoint() = default;
  constexpr JFPoint(double x, double y) : x(x), y(y) {}
  bool operator==(const JFPoint& other) const = default;

  double x = 0;
  double y = 0;
};
