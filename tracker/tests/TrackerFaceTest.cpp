// The module's face: its label and where each port sits.
#include <gtest/gtest.h>

#include "JIntegerProperty.h"
#include "TrackerHarness.h"

namespace {

void setSensors(JTrackerObj& tracker, int count) {
  JIntegerProperty property("numberSensors", count, 1, 4);
  tracker.updateProperty(property);
}

TEST(TrackerFace, EdgeOfEveryPort) {
  JTrackerObj tracker;
  setSensors(tracker, 4);
  const int inputFaces[] = {FACE_LEFT, FACE_TOP, FACE_TOP};
  for (int port = 0; port < 3; ++port) EXPECT_EQ(tracker.inputFace(port), inputFaces[port]) << port;
  for (int port = 0; port < 26; ++port) {
    EXPECT_EQ(tracker.outputFace(port), port < 2 ? FACE_BOTTOM : FACE_RIGHT) << port;
  }
}

// The areas and points are the host's edge layout with this module's arguments; a reference
// module of the base class computes the same layout to compare against.
TEST(TrackerFace, PortsFollowTheEdgeLayoutAndTheSensorCount) {
  JTrackerObj tracker;
  JAddObj reference;
  JLinkObj link(&tracker, 0, nullptr, 0);
  EXPECT_EQ(tracker.inputArea(0), reference.leftArea(0, 0, 1, 0.1, 0.8, 6));
  EXPECT_EQ(tracker.inputPoint(0, link), reference.leftPoint(0, link, 0, 1, 0.1, 0.8));
  for (int port = 1; port < 3; ++port) {
    EXPECT_EQ(tracker.inputArea(port), reference.topArea(port, 1, 2, 0.25, 0.5, 6));
    EXPECT_EQ(tracker.inputPoint(port, link), reference.topPoint(port, link, 1, 2, 0.25, 0.5));
  }
  for (int port = 0; port < 2; ++port) {
    EXPECT_EQ(tracker.outputArea(port), reference.bottomArea(port, 0, 2, 0.25, 0.5, 6));
    EXPECT_EQ(tracker.outputPoint(port, link), reference.bottomPoint(port, link, 0, 2, 0.25, 0.5));
  }
  for (int sensors = 1; sensors <= 4; ++sensors) {
    setSensors(tracker, sensors);
    for (int port = 2; port < 2 + 6 * sensors; ++port) {
      EXPECT_EQ(tracker.outputArea(port), reference.rightArea(port, 2, 6 * sensors, 0.1, 0.8, 6));
      EXPECT_EQ(tracker.outputPoint(port, link), reference.rightPoint(port, link, 2, 6 * sensors, 0.1, 0.8));
    }
  }
  // More sensors make the right edge's slots smaller at once.
  setSensors(tracker, 1);
  const JFRect wide = tracker.outputArea(2);
  setSensors(tracker, 4);
  EXPECT_NE(tracker.outputArea(2), wide);
}

TEST(TrackerFace, DrawsItsLabelInTheGivenRectangle) {
  JTrackerObj tracker;
  const JRect rects[] = {JRect(0, 0, 96, 64), JRect(-5, 7, 1, 300)};
  for (const JRect& rect : rects) {
    JGraphics g;
    tracker.draw(g, rect.x, rect.y, rect.width, rect.height);
    const auto ops = g.drawing()->ops();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].kind, JDrawOp::TEXT);
    EXPECT_EQ(ops[0].text, "Polhemus");
    EXPECT_EQ(ops[0].rect, rect);
  }
}

}  // namespace
