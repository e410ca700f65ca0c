#pragma once

#include "JFRect.h"

// The part of the canvas being painted; a module may skip work outside it.
class JRegion {
 public:
  JRegion() = default;
  explicit JRegion(const JFRect& area) : area_(area), bounded_(true) {}
  bool intersects(const JFRect& rect) const;

 private:
  JFRect area_;
  bool bounded_ = false;  // an unbounded region holds everything
};
