/*
 * Checks the colour and rectangle value types: named colours, darkening, the union of rectangles
 * and the test for a point inside. Darkening and union run over tables of cases, and a failing row
 * is reported with its colours or its name.
 */
#include <gtest/gtest.h>

#include "JColor.h"
#include "JGeometry.h"

namespace {

TEST(JColorTest, NamedColoursHaveTheirComponents) {
  EXPECT_EQ(JColor::red, JColor(255, 0, 0));
  EXPECT_EQ(JColor::yellow, JColor(255, 255, 0));
  EXPECT_EQ(JColor::black, JColor(0, 0, 0));
  EXPECT_EQ(JColor::white, JColor(255, 255, 255));
}

TEST(JColorTest, DarkerKeepsSeventyPercentTruncated) {
  struct Case {
    JColor in, out;
  };
  // In the fourth row the exact results are 63, 119 and 126; truncating a product of doubles would
  // give one less for each.
  const Case cases[] = {
      {JColor::red, JColor(178, 0, 0)},         // 178.5 truncates
      {JColor(10, 1, 3), JColor(7, 0, 2)},      // 0.7 and 2.1 truncate towards zero
      {JColor(100, 200, 255), JColor(70, 140, 178)},
      {JColor(90, 170, 180), JColor(63, 119, 126)},  // c * 0.7 in doubles is just below these
      {JColor::black, JColor::black},
  };
  for (const Case& c : cases) {
    const JColor d = c.in.darker();
    EXPECT_EQ(d, c.out) << c.in.r << "," << c.in.g << "," << c.in.b << " -> " << d.r << ","
                        << d.g << "," << d.b;
  }
}

TEST(JFRectTest, UnionHoldsBothAndIgnoresEmptyRectangles) {
  struct Case {
    const char* name;
    JFRect a, b, expected;
  };
  // The union reaches to the farthest right and bottom edge: in the first row 20 + 5 = 25 and 5 +
  // 30 = 35. A width or height of zero or below makes a rectangle empty, and then its position
  // must not stretch the result.
  const Case cases[] = {
      {"disjoint", JFRect(0, 0, 10, 10), JFRect(20, 5, 5, 30), JFRect(0, 0, 25, 35)},
      {"contained", JFRect(0, 0, 10, 10), JFRect(2, 2, 3, 3), JFRect(0, 0, 10, 10)},
      {"negative origin", JFRect(-5, -5, 2, 2), JFRect(1, 1, 1, 1), JFRect(-5, -5, 7, 7)},
      {"other empty", JFRect(1, 2, 3, 4), JFRect(100, 100, 0, 5), JFRect(1, 2, 3, 4)},
      {"this empty", JFRect(100, 100, 5, 0), JFRect(1, 2, 3, 4), JFRect(1, 2, 3, 4)},
      {"both empty", JFRect(), JFRect(50, 50, -1, 3), JFRect()},
  };
  for (const Case& c : cases) {
    JFRect r = c.a;
    r |= c.b;
    EXPECT_EQ(r, c.expected) << c.name;
  }
}

TEST(JFRectTest, ContainsIsHalfOpen) {
  const JFRect r(10, 20, 5, 5);
  EXPECT_TRUE(r.contains(10, 20));
  EXPECT_TRUE(r.contains(14.9, 24.9));
  EXPECT_FALSE(r.contains(15, 22));
  EXPECT_FALSE(r.contains(12, 25));
  EXPECT_FALSE(r.contains(9.9, 22));
  // With no width, not even a point on the left edge is inside.
  EXPECT_FALSE(JFRect(0, 0, 0, 5).contains(0, 1));
}

}  // namespace
