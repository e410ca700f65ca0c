/*
 * Tests what a module does for itself and what it passes to its host, using a bare module, a small
 * subclass with a chosen number of ports, and a mocked host. Calls that need the graph go from the
 * module to the mock, whose expectations check the arguments and supply link counts. Painting goes
 * into a JGraphics whose recorded operations are read back afterwards. Each test builds its own
 * objects, so no state passes between tests, but expectations have to be set before the calls they
 * cover.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "JAddObj.h"
#include "JIntegerData.h"
#include "JIntegerProperty.h"
#include "JModuleHost.h"
#include "JRegion.h"

namespace {

using ::testing::_;
using ::testing::Return;

// Once a test sets an expectation on one of these methods, a call to it that matches none, or one
// too many, fails the test; without expectations a call only draws a warning.
class MockHost : public JModuleHost {
 public:
  MOCK_METHOD(void, broadcast, (JModuleObj&, int), (override));
  MOCK_METHOD(void, repaint, (JModuleObj&, const JFRect&), (override));
  MOCK_METHOD(int, linkCount, (const JModuleObj&, bool, int), (const, override));
};

// A module with a few ports that records what draw was given.
class PortsObj : public JAddObj {
 public:
  PortsObj(int inputs, int outputs) {
    numInputs = inputs;
    numOutputs = outputs;
  }
  void draw(JGraphics g, int x, int y, int width, int height) override {
    drawn = JRect(x, y, width, height);
    // The graphics object arrives by value, yet the paint test looks for this mark in its own
    // object's drawing, so copies have to share one recording.
    g.fillRect(x, y, 1, 1);  // a marker after the ports
  }
  JRect drawn;
};

TEST(JModuleObjTest, DefaultsOfABareModule) {
  JAddObj module;
  EXPECT_TRUE(module.inputTag(3) == "in-3");
  EXPECT_TRUE(module.outputTag(12) == "out-12");
  EXPECT_EQ(module.inputType(0), JIntegerData::id);
  EXPECT_EQ(module.outputType(0), JIntegerData::id);
  EXPECT_EQ(module.inputAllowed(0), 1);
  EXPECT_EQ(module.outputAllowed(0), 1);
  EXPECT_EQ(module.inputFace(0), FACE_LEFT);
  EXPECT_EQ(module.outputFace(0), FACE_RIGHT);
  EXPECT_EQ(module.getProperties().size(), 0);
  JIntegerProperty property("anything", 1, 0, 2);
  EXPECT_EQ(module.updateProperty(property), 0);
  EXPECT_STREQ(module.className(), "JAddObj");
  EXPECT_GE(JModuleObj::depth2, 8) << "the socket client's lamp, a square of this side, is to be seen at a glance";
}

TEST(JModuleObjTest, CloneAndCopyKeepPortsAndBoundsButNotTheHost) {
  MockHost host;
  PortsObj module(2, 3);
  module.bounds = JFRect(5, 6, 70, 80);
  module.attachHost(&host, "m");
  // The qualified name turns off virtual dispatch, so JAddObj's own clone runs even if PortsObj
  // later overrides it.
  std::unique_ptr<JObject> clone(static_cast<const JAddObj&>(module).JAddObj::clone());
  auto* copy = dynamic_cast<JModuleObj*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->numInputs, 2);
  EXPECT_EQ(copy->numOutputs, 3);
  EXPECT_EQ(copy->bounds, JFRect(5, 6, 70, 80));
  EXPECT_EQ(copy->host(), nullptr);
  EXPECT_EQ(copy->name(), "");

  PortsObj assigned(0, 0);
  // Bound under a different name first, so that an assignment which copied the binding would show
  // up as "m".
  assigned.attachHost(&host, "other");
  assigned = module;
  EXPECT_EQ(assigned.numOutputs, 3);
  EXPECT_EQ(assigned.name(), "other") << "assignment copies state, not the graph binding";
}

TEST(JModuleObjTest, BroadcastReachesTheHostOnlyForExistingOutputs) {
  MockHost host;
  PortsObj module(0, 2);
  module.broadcast(0);  // no host yet: nothing happens
  module.attachHost(&host, "m");
  // Ref matches the module by identity, not by value. Each expectation allows exactly one call, so
  // forwarding index 2 or -1, or index 1 a second time, would fail.
  EXPECT_CALL(host, broadcast(::testing::Ref(module), 0));
  EXPECT_CALL(host, broadcast(::testing::Ref(module), 1));
  module.broadcast(0);
  module.broadcast(1);
  module.broadcast(2);
  module.broadcast(-1);
  module.numOutputs = 1;
  module.broadcast(1);  // the count is read at the time of the call
}

TEST(JModuleObjTest, RepaintAndLinkSetsAskTheHost) {
  MockHost host;
  PortsObj module(2, 1);
  module.bounds = JFRect(1, 2, 3, 4);
  EXPECT_EQ(module.inputSet(0).count(), 0) << "no host: no links";
  module.repaint();

  module.attachHost(&host, "m");
  EXPECT_CALL(host, repaint(_, JFRect(1, 2, 3, 4)));
  EXPECT_CALL(host, repaint(_, JFRect(9, 9, 1, 1)));
  // The flag is true for inputs and false for outputs; the different results, 2 and 5, would
  // expose a mixed-up direction.
  EXPECT_CALL(host, linkCount(_, true, 1)).WillOnce(Return(2));
  EXPECT_CALL(host, linkCount(_, false, 0)).WillOnce(Return(5));
  module.repaint();
  module.repaintView(JFRect(9, 9, 1, 1), 1);
  EXPECT_EQ(module.inputSet(1).count(), 2);
  EXPECT_EQ(module.outputSet(0).size(), 5);

  module.detachHost();
  // The one repaint expected for these bounds is already used up, so a call that still reached the
  // host would fail here.
  module.repaint();  // no call after detaching
}

TEST(JModuleObjTest, UpdateAreasAreThePortAreasOrTheirUnion) {
  PortsObj module(3, 2);
  module.bounds = JFRect(100, 50, 96, 64);
  JFRect inputs;
  for (int p = 0; p < 3; ++p) inputs |= module.inputArea(p);
  // Index -1 stands for all ports together.
  EXPECT_EQ(module.calculateInputUpdate(-1), inputs);
  EXPECT_EQ(module.calculateInputUpdate(1), module.inputArea(1));
  JFRect outputs = module.outputArea(0);
  outputs |= module.outputArea(1);
  EXPECT_EQ(module.calculateOutputUpdate(-1), outputs);
  // Guards against the comparison above passing merely because both sides are empty.
  EXPECT_FALSE(module.calculateOutputUpdate(-1).isEmpty());
  EXPECT_TRUE(PortsObj(0, 0).calculateInputUpdate(-1).isEmpty());
}

TEST(JModuleObjTest, ExtentIsBoundsScaledAndMoved) {
  PortsObj module(0, 0);
  module.bounds = JFRect(10, 20, 96, 64);
  EXPECT_EQ(module.getIExtent(0, 0, 1), JRect(10, 20, 96, 64));
  // Scaling comes before the move, and the offset itself is not scaled: x = 10 * 2 + 5 = 25, y =
  // 20 * 2 - 3 = 37.
  EXPECT_EQ(module.getIExtent(5, -3, 2), JRect(25, 37, 192, 128));
  EXPECT_EQ(module.getIExtent(0, 0, 0.5), JRect(5, 10, 48, 32));
}

TEST(JModuleObjTest, PaintDrawsFrameThenPortsThenContentInset) {
  PortsObj module(2, 1);
  module.bounds = JFRect(0, 0, 96, 64);
  JGraphics g;
  JRegion everything;
  module.paint(g, 10, 5, everything, 1.0);

  const std::vector<JDrawOp> ops = g.drawing()->ops();
  std::vector<JRect> fills;
  for (const auto& op : ops) {
    if (op.kind == JDrawOp::FILL_RECT) fills.push_back(op.rect);
  }
  // Stops the test here on a mismatch, since the fixed indexes below would otherwise run past the
  // end.
  ASSERT_EQ(fills.size(), 2u + 3u + 1u) << "frame, background, three ports, the draw marker";
  EXPECT_EQ(fills[0], JRect(10, 5, 96, 64));
  const int d = JModuleObj::depth2;
  // The inset is taken from both sides, hence twice from each dimension: a d of 8 would give (18,
  // 13, 80, 48).
  EXPECT_EQ(module.drawn, JRect(10 + d, 5 + d, 96 - 2 * d, 64 - 2 * d));
  EXPECT_EQ(fills.back(), JRect(10 + d, 5 + d, 1, 1)) << "content comes last";
  // The port marks sit within the frame.
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_GE(fills[i].x, 10);
    // The right edge is 10 + 96 = 106 and the bottom edge 5 + 64 = 69.
    EXPECT_LE(fills[i].x + fills[i].width, 106);
    EXPECT_GE(fills[i].y, 5);
    EXPECT_LE(fills[i].y + fills[i].height, 69);
  }
}

TEST(JModuleObjTest, PaintOutsideTheRegionDrawsNothing) {
  PortsObj module(1, 1);
  module.bounds = JFRect(0, 0, 96, 64);
  JGraphics g;
  JRegion elsewhere(JFRect(500, 500, 10, 10));
  module.paint(g, 0, 0, elsewhere, 1.0);
  EXPECT_TRUE(g.drawing()->ops().empty());
  // Shares only the 6 by 4 corner from (90, 60) to (96, 64) with the module, so a partial overlap
  // is enough to paint. The same recording is reused, so the check for emptiness has to come
  // first.
  JRegion overlapping(JFRect(90, 60, 10, 10));
  module.paint(g, 0, 0, overlapping, 1.0);
  EXPECT_FALSE(g.drawing()->ops().empty());
}

TEST(JModuleObjTest, DrawTextPassesTextAndRectangle) {
  PortsObj module(0, 0);
  JGraphics g;
  module.drawText(g, JString("Polhemus"), JRect(1, 2, 30, 40));
  const auto ops = g.drawing()->ops();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].kind, JDrawOp::TEXT);
  EXPECT_EQ(ops[0].text, "Polhemus");
  EXPECT_EQ(ops[0].rect, JRect(1, 2, 30, 40));
}

}  // namespace
