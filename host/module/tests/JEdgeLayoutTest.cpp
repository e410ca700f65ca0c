#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "JAddObj.h"
#include "JIntegerData.h"
#include "JTestSupport.h"

namespace {

constexpr double kX = 10, kY = 20, kW = 100, kH = 50, kDepth = 6;

struct Edge {
  const char* name;
  std::function<JFRect(JModuleObj&, int, int, int, double, double, double)> area;
  std::function<JFPoint(JModuleObj&, int, JLinkObj&, int, int, double, double)> point;
  bool vertical;     // ports run down the edge (left, right) rather than along it
  double fixed;      // the edge's own coordinate (x for vertical edges, y otherwise)
  double markFixed;  // where the mark starts across the edge
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const Edge& c, std::ostream* os) { *os << c.name; }

const Edge kEdges[] = {
    {"left", &JModuleObj::leftArea, &JModuleObj::leftPoint, true, kX, kX},
    {"right", &JModuleObj::rightArea, &JModuleObj::rightPoint, true, kX + kW, kX + kW - kDepth},
    {"top", &JModuleObj::topArea, &JModuleObj::topPoint, false, kY, kY},
    {"bottom", &JModuleObj::bottomArea, &JModuleObj::bottomPoint, false, kY + kH, kY + kH - kDepth},
};

class EdgeLayoutTest : public ::testing::TestWithParam<Edge> {
 protected:
  EdgeLayoutTest() : link(&module, 0, &module, 0) { module.bounds = JFRect(kX, kY, kW, kH); }
  JAddObj module;
  JLinkObj link;
};

TEST_P(EdgeLayoutTest, PortsSitInEqualSlotsOfTheStretchInPortOrder) {
  const Edge& e = GetParam();
  const int first = 2, count = 4;
  const double start = 0.1, length = 0.8;
  const double edgeLength = e.vertical ? kH : kW;
  const double edgeOrigin = e.vertical ? kY : kX;
  double previous = -1e9;
  for (int port = first; port < first + count; ++port) {
    const JFRect a = e.area(module, port, first, count, start, length, kDepth);
    const JFPoint p = e.point(module, port, link, first, count, start, length);
    const double slotCentre = edgeOrigin + (start + (port - first + 0.5) * length / count) * edgeLength;
    SCOPED_TRACE(std::string(e.name) + " port " + std::to_string(port));

    // The link point is the middle of the slot, on the edge itself.
    EXPECT_DOUBLE_EQ(e.vertical ? p.x : p.y, e.fixed);
    EXPECT_DOUBLE_EQ(e.vertical ? p.y : p.x, slotCentre);
    // The mark is `depth` deep from the edge inwards and centred on the point.
    EXPECT_DOUBLE_EQ(e.vertical ? a.x : a.y, e.markFixed);
    EXPECT_DOUBLE_EQ(e.vertical ? a.width : a.height, kDepth);
    const double along = e.vertical ? a.y : a.x;
    const double markLength = e.vertical ? a.height : a.width;
    EXPECT_DOUBLE_EQ(along + markLength / 2, slotCentre);
    EXPECT_GT(markLength, 0);
    EXPECT_LE(markLength, length / count * edgeLength + 1e-9) << "marks never overlap";
    // Inside the module and inside the stretch.
    EXPECT_GE(a.x, kX);
    EXPECT_LE(a.x + a.width, kX + kW);
    EXPECT_GE(a.y, kY);
    EXPECT_LE(a.y + a.height, kY + kH);
    EXPECT_GE(along, edgeOrigin + start * edgeLength - 1e-9);
    EXPECT_LE(along + markLength, edgeOrigin + (start + length) * edgeLength + 1e-9);
    EXPECT_GT(slotCentre, previous) << "ordered by port";
    previous = slotCentre;
  }
}

TEST_P(EdgeLayoutTest, NoPortsOnTheEdgeGiveAnEmptyArea) {
  const Edge& e = GetParam();
  EXPECT_TRUE(e.area(module, 0, 0, 0, 0.0, 1.0, kDepth).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Edges, EdgeLayoutTest, ::testing::ValuesIn(kEdges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EdgeLayoutValuesTest, KnownPlacements) {
  JAddObj m;
  m.bounds = JFRect(kX, kY, kW, kH);
  JLinkObj link(&m, 0, &m, 0);
  // Second of two ports over the whole left edge: slot centre at 3/4 of 50; the mark is two
  // depths long, the slot (25) being longer.
  EXPECT_EQ(m.leftArea(1, 0, 2, 0.0, 1.0, 6), JFRect(10, 20 + 37.5 - 6, 6, 12));
  EXPECT_EQ(m.leftPoint(1, link, 0, 2, 0.0, 1.0), JFPoint(10, 57.5));
  // A crowded right edge: 24 ports over 0.8 of 50 give slots shorter than the mark would be.
  const JFRect crowded = m.rightArea(2, 2, 24, 0.1, 0.8, 6);
  EXPECT_DOUBLE_EQ(crowded.height, 40.0 / 24);
  EXPECT_DOUBLE_EQ(crowded.x, 104);
  // Middle half of the top edge, first of two.
  EXPECT_EQ(m.topPoint(0, link, 0, 2, 0.25, 0.5), JFPoint(10 + 37.5, 20));
  EXPECT_EQ(m.bottomPoint(1, link, 0, 2, 0.25, 0.5), JFPoint(10 + 62.5, 70));
}

TEST(EdgeLayoutValuesTest, DefaultPortsUseTheWholeLeftAndRightEdges) {
  JTestSinkObj sink({JIntegerData::id, JIntegerData::id});
  sink.bounds = JFRect(0, 0, 96, 64);
  JLinkObj link(&sink, 0, &sink, 0);
  EXPECT_EQ(sink.inputArea(1), sink.leftArea(1, 0, 2, 0.0, 1.0, JModuleObj::defaultPortDepth));
  EXPECT_EQ(sink.inputPoint(0, link), JFPoint(0, 16));
  JTestSourceObj source({JIntegerData::id});
  source.bounds = JFRect(0, 0, 96, 64);
  EXPECT_EQ(source.outputPoint(0, link), JFPoint(96, 32));
  EXPECT_EQ(source.outputArea(0), source.rightArea(0, 0, 1, 0.0, 1.0, JModuleObj::defaultPortDepth));
}

}  // namespace
