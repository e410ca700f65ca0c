// The face: text lines, status lamp and port placement.
#include <gtest/gtest.h>

#include <ostream>

#include "JGraphics.h"
#include "JNetClientObj.h"
#include "JRegion.h"

namespace {

// Draws a client module into a JGraphics that records its operations, then compares the recorded
// strings, rectangles and colours with exact values. The helper picks out the operations of one
// kind in the order they were recorded, so a test can rely on the first text or the last fill. The
// port test draws nothing: it compares the module's port geometry with its own edge helpers,
// called with the expected first port and count.
std::vector<JDrawOp> opsOf(JGraphics& g, JDrawOp::Kind kind) {
  std::vector<JDrawOp> ops;
  for (const auto& op : g.drawing()->ops()) {
    if (op.kind == kind) ops.push_back(op);
  }
  return ops;
}

// The tops are offsets from the y passed to draw, and all three lines share one box height. At
// height 35 the boxes are 11 high and start at 2, 11 and 21, so the first covers 2 to 13 and
// overlaps the second.
struct TextCase {
  int height;
  int tops[3];
  int boxHeight;
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << "height " << c.height; }

class NetClientText : public ::testing::TestWithParam<TextCase> {};

TEST_P(NetClientText, ThreeOverlappingThirdsFromTheHeightItself) {
  JNetClientObj m;
  JGraphics g;
  const int x = 10, y = 100, width = 80;
  m.draw(g, x, y, width, GetParam().height);
  const auto texts = opsOf(g, JDrawOp::TEXT);
  ASSERT_EQ(texts.size(), 3u);
  const char* lines[] = {"Socket", "Client", "localhost:1024"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(texts[i].text, lines[i]);
    EXPECT_EQ(texts[i].rect, JRect(x, y + GetParam().tops[i], width, GetParam().boxHeight)) << i;
  }
}

// Heights 2 and 0 are the degenerate cases: the box height comes out as 0, yet three text
// operations must still be recorded.
INSTANTIATE_TEST_SUITE_P(Heights, NetClientText,
                         ::testing::Values(TextCase{35, {2, 11, 21}, 11}, TextCase{12, {1, 4, 7}, 4},
                                           TextCase{2, {0, 0, 1}, 0}, TextCase{0, {0, 0, 0}, 0}));

TEST(NetClientFace, ThirdLineShowsTheAddressAsHeld) {
  JNetClientObj m;
  m.address = JString("10.0.0.7");
  m.port = 4711;
  JGraphics g;
  m.draw(g, 0, 0, 50, 30);
  EXPECT_EQ(opsOf(g, JDrawOp::TEXT).back().text, "10.0.0.7:4711");
}

struct LampCase {
  unsigned char state;
  JColor color;
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const LampCase& c, std::ostream* os) { *os << "state " << static_cast<int>(c.state); }

class NetClientLamp : public ::testing::TestWithParam<LampCase> {};

TEST_P(NetClientLamp, ColourFollowsTheState) {
  JNetClientObj m;
  m.bounds = JFRect(20, 30, 96, 64);
  m.state = GetParam().state;
  JGraphics g;
  JRegion everything;
  m.paint(g, 0, 0, everything, 1.0);
  const auto fills = opsOf(g, JDrawOp::FILL_RECT);
  ASSERT_FALSE(fills.empty());
  const int d = JModuleObj::depth2;
  // The lamp is the last fill recorded, hence back(). It is a square of side d, set in by d from
  // the module's top left corner at 20, 30.
  EXPECT_EQ(fills.back().rect, JRect(20 + d, 30 + d, d, d));
  EXPECT_EQ(fills.back().color, GetParam().color);
  // The state was set by hand with no worker behind it, so it goes back to idle before the module
  // is destroyed.
  m.state = 0;
}

INSTANTIATE_TEST_SUITE_P(States, NetClientLamp,
                         ::testing::Values(LampCase{0, JColor::red.darker()}, LampCase{1, JColor::yellow},
                                           LampCase{2, JColor::red}, LampCase{3, JColor::red}));

// Both sides must exceed 3 * d: one extra pixel in a single direction still gives no lamp.
TEST(NetClientFace, LampNeedsMoreThanThreeInsetsEachWay) {
  const int d = JModuleObj::depth2;
  struct Size {
    int width, height;
    bool lamp;
  } sizes[] = {{3 * d, 3 * d, false}, {3 * d + 1, 3 * d, false}, {3 * d, 3 * d + 1, false},
               {3 * d + 1, 3 * d + 1, true}};
  for (const auto& s : sizes) {
    JNetClientObj m;
    m.bounds = JFRect(0, 0, s.width, s.height);
    JGraphics host;
    JGraphics withLamp;
    JRegion everything;
    m.JModuleObj::paint(host, 0, 0, everything, 1.0);
    m.paint(withLamp, 0, 0, everything, 1.0);
    // Painting the same module through the base class alone gives the count to subtract, which
    // leaves the lamp's two operations.
    const auto extra = withLamp.drawing()->ops().size() - host.drawing()->ops().size();
    EXPECT_EQ(extra, s.lamp ? 2u : 0u) << s.width << "x" << s.height;
  }
}

TEST(NetClientFace, PortsSitOnTopLeftAndRightEdges) {
  JLinkObj link(nullptr, 0, nullptr, 0);
  for (int n : {1, 5, 128}) {
    JNetClientObj m;
    m.setChannels(n, 0);
    for (int port = 0; port < 2; ++port) {
      EXPECT_EQ(m.inputFace(port), FACE_TOP);
      EXPECT_EQ(m.inputArea(port), m.topArea(port, 0, 2, 0.25, 0.5, 6));
      EXPECT_EQ(m.inputPoint(port, link), m.topPoint(port, link, 0, 2, 0.25, 0.5));
    }
    // Data inputs follow the two top ports, so with n = 5 the left edge holds ports 2 to 6, while
    // the right edge holds outputs 0 to 4.
    for (int port = 2; port < n + 2; ++port) {
      EXPECT_EQ(m.inputFace(port), FACE_LEFT);
      EXPECT_EQ(m.inputArea(port), m.leftArea(port, 2, n, 0.0, 1.0, 6));
      EXPECT_EQ(m.inputPoint(port, link), m.leftPoint(port, link, 2, n, 0.0, 1.0));
    }
    for (int port = 0; port < n; ++port) {
      EXPECT_EQ(m.outputArea(port), m.rightArea(port, 0, n, 0.0, 1.0, 6));
      EXPECT_EQ(m.outputPoint(port, link), m.rightPoint(port, link, 0, n, 0.0, 1.0));
    }
  }
}

}  // namespace
