#include "JColor.h"

namespace {
// The classic step keeps 70% of each component; truncation (not rounding) keeps repeated steps
// converging on black.
// In integers: with x87 arithmetic (32-bit x86) c * 0.7 can come out just below a whole number
// and truncate one lower than on other processors.
int darkerComponent(int c) { return c * 7 / 10; }
}  // namespace

JColor JColor::darker() const {
  return JColor(darkerComponent(r), darkerComponent(g), darkerComponent(b));
}

const JColor JColor::black(0, 0, 0);
const JColor JColor::white(255, 255, 255);
const JColor JColor::gray(128, 128, 128);
const JColor JColor::red(255, 0, 0);
const JColor JColor::green(0, 255, 0);
const JColor JColor::blue(0, 0, 255);
const JColor JColor::yellow(255, 255, 0);
const JColor JColor::orange(255, 200, 0);
