// JColor: an RGB colour, a plain value.
#pragma once

class JColor {
 public:
  constexpr JColor() = default;
  constexpr JColor(int r, int g, int b) : r(r), g(g), b(b) {}

  // Each component times 0.7, truncated (the classic "darker" step).
  JColor darker() const;
  bool operator==(const JColor& other) const = default;

  int r = 0;
  int g = 0;
  int b = 0;

  static const JColor black, white, gray, red, green, blue, yellow, orange;
};
