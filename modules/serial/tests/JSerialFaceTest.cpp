// The face: "Serial", the port and its frame, and the lamp following the state.
#include <gtest/gtest.h>

#include "JGraphics.h"
#include "JRegion.h"
#include "JStringProperty.h"
#include "TemporaryFolder.h"
#include "SerialGraph.h"

namespace {

using namespace jtest::serial;

// Keeps the drawing order, so back() of the result is what was painted last.
std::vector<JDrawOp> opsOf(JGraphics& g, JDrawOp::Kind kind) {
  std::vector<JDrawOp> ops;
  for (const auto& op : g.drawing()->ops()) {
    if (op.kind == kind) ops.push_back(op);
  }
  return ops;
}

// Paints at scale 1 with no offset, on bounds that must be wider and higher than three times
// depth2, or paint() leaves the lamp out. The lamp is the last filled rectangle because paint()
// draws the base module first.
JColor lampOf(JSerialObj& module) {
  module.bounds = JFRect(20, 30, 96, 64);
  JGraphics g;
  JRegion everything;
  module.paint(g, 0, 0, everything, 1.0);
  const auto fills = opsOf(g, JDrawOp::FILL_RECT);
  if (fills.empty()) return JColor();
  const int d = JModuleObj::depth2;
  EXPECT_EQ(fills.back().rect, JRect(20 + d, 30 + d, d, d));
  return fills.back().color;
}

TEST(JSerialFace, ShowsThePortAndItsFrame) {
  JSerialObj module;
  JGraphics g;
  // A height of 36 gives a third of 12 and a twelfth of 3, so the three texts start at y 3, 12 and
  // 21.
  module.draw(g, 0, 0, 90, 36);
  auto texts = opsOf(g, JDrawOp::TEXT);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "Serial");
  EXPECT_EQ(texts[1].text, "no port");
  EXPECT_EQ(texts[2].text, "115200 8N1");

  JStringProperty port("port", JString("/dev/ttyUSB0"));
  JStringProperty parity("parity", JString("even"));
  module.updateProperty(port);
  module.updateProperty(parity);
  JGraphics again;
  module.draw(again, 0, 0, 90, 36);
  texts = opsOf(again, JDrawOp::TEXT);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1].text, "/dev/ttyUSB0");
  // Only the parity letter changes, from N to E.
  EXPECT_EQ(texts[2].text, "115200 8E1");
}

TEST(JSerialFace, TheLampShowsClosedWaitingAndOpen) {
  REQUIRE_PTY();
  jtest::TemporaryFolder folder("serial");
  const std::string link = folder.path("tty");
  // Nothing exists at the link's path yet, so the first open fails and the lamp turns yellow until
  // a retry finds the terminal.
  SerialGraph graph(link);
  EXPECT_EQ(lampOf(*graph.serial), JColor::red.darker());
  graph.runtime.startup("serial");
  ASSERT_TRUE(graph.untilState(JSerialObj::opening));
  EXPECT_EQ(lampOf(*graph.serial), JColor::yellow);
  jtest::PseudoTerminal pty;
  pointLink(link, pty.slavePath());
  ASSERT_TRUE(graph.untilState(JSerialObj::open));
  EXPECT_EQ(lampOf(*graph.serial), JColor::red);
}

}  // namespace
