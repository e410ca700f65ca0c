// The module driven as the host drives it, through the contract alone: a recording host stands
// in for jhost, and a one-value source module for the other end of the input's link.
#include "JIntegerData.h"
#include "JScaleObj.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

#include "JClassRegistry.h"
#include "JContent.h"
#include "JGraphics.h"
#include "JModuleHost.h"
#include "JIntegerProperty.h"

namespace {

using ::testing::ElementsAreArray;

// Records every broadcast, reading the output as a link on it would, and every repaint.
class RecordingHost : public JModuleHost {
 public:
  // The value is read during the call, so the list keeps what the output held at each broadcast,
  // not its latest value.
  void broadcast(JModuleObj& module, int port) override {
    JLinkObj link(&module, port, nullptr, 0);
    int value = 0;
    link.access(JIntegerData(value));
    broadcasts.push_back(value);
  }
  void repaint(JModuleObj&, const JFRect&) override { ++repaints; }
  // Answers 1 whatever is asked, so a module that asks finds its ports linked although no graph
  // exists.
  int linkCount(const JModuleObj&, bool, int) const override { return 1; }

  std::vector<int> broadcasts;
  int repaints = 0;
};

// The module at the other end of the input's link: its output 0 holds `value`.
class ValueSource : public JAddObj {
 public:
  ValueSource() { numOutputs = 1; }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(value); }
  int value = 0;
};

// A scale module restored from settings holding `factor` (none: no settings at all), as a graph
// file gives them, and placed with a recording host.
struct ScaleOnHost {
  // The settings are read before the host is attached, so nothing that restoring them sends out is
  // recorded, and the list holds only what later steps cause. With no factor the dictionary stays
  // empty and the default applies.
  explicit ScaleOnHost(std::optional<int> factor) {
    JOutputStream settings;
    if (factor) JObject::putInteger(settings, "factor", *factor);
    JDictionary dictionary(settings);
    scale.readContent(dictionary);
    scale.attachHost(&host, "scale");
  }
  // Members are destroyed in reverse order, host before scale; detaching first keeps scale from
  // outliving a host it is still attached to.
  ~ScaleOnHost() { scale.detachHost(); }
  // The source must hold the value before engine runs, because engine is given only the link and
  // reads the value through it.
  void deliver(int value) {
    source.value = value;
    scale.engine(0, link);
  }

  JScaleObj scale;
  RecordingHost host;
  ValueSource source;
  // Points at this object's own members, so a ScaleOnHost must stay where it was built.
  JLinkObj link{&source, 0, &scale, 0};
};

// `factor` is the stored number before it is brought into the range; `broadcasts` has one entry
// for each delivery, in order.
struct ScaleCase {
  const char* what;
  std::optional<int> factor;
  std::vector<int> deliveries;
  std::vector<int> broadcasts;
};

// 2147483 is the largest input that 1000 does not push past the end: 2147483000 fits under
// 2147483647, while 2147484000 would not. Negating INT_MIN gives 2147483648, one too many, hence
// INT_MAX. The two zeros show that an unchanged output is broadcast again.
const ScaleCase kScaleCases[] = {
    {"the default factor doubles", std::nullopt, {3, -4, 0}, {6, -8, 0}},
    {"a negative factor", -3, {7, -7}, {-21, 21}},
    {"a zero factor gives zeros", 0, {5, INT_MIN}, {0, 0}},
    {"products beyond the integer range stop at its ends", 1000,
     {INT_MAX, INT_MIN, 2147483}, {INT_MAX, INT_MIN, 2147483000}},
    {"minus the least integer stops at the greatest", -1, {INT_MIN}, {INT_MAX}},
    {"a stored factor above the range is brought into it", 5000, {1}, {1000}},
    {"a stored factor below the range is brought into it", -5000, {1}, {-1000}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScaleCase.
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.what; }

class ScaleSequence : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleSequence, BroadcastsEveryValueTimesTheFactor) {
  const ScaleCase& c = GetParam();
  ScaleOnHost graph(c.factor);
  for (int value : c.deliveries) graph.deliver(value);
  // Compares length and order too, so a missing or extra broadcast fails.
  EXPECT_THAT(graph.host.broadcasts, ElementsAreArray(c.broadcasts)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScaleSequence, ::testing::ValuesIn(kScaleCases));

TEST(JScaleObjTest, AnEnteredFactorGivesANewOutputFromTheLastValueAndARedraw) {
  ScaleOnHost graph(2);
  // One letter longer than the real name, so a match on the beginning alone would be caught.
  JIntegerProperty unknown("factors", 4, JScaleObj::minFactor, JScaleObj::maxFactor);
  EXPECT_EQ(graph.scale.updateProperty(unknown), 0);

  graph.deliver(5);
  JIntegerProperty entered("factor", 3, JScaleObj::minFactor, JScaleObj::maxFactor);
  EXPECT_EQ(graph.scale.updateProperty(entered), 1);
  JIntegerProperty tooLarge("factor", 4000, JScaleObj::minFactor, JScaleObj::maxFactor);
  EXPECT_EQ(graph.scale.updateProperty(tooLarge), 1);
  // 5 times 2, then 5 times 3, then 5 times 1000, since 4000 is limited rather than refused.
  EXPECT_THAT(graph.host.broadcasts, ElementsAreArray({10, 15, 5000}));
  // One for each accepted property; the delivery and the unknown name add none.
  EXPECT_EQ(graph.host.repaints, 2);
  EXPECT_EQ(graph.scale.factor(), JScaleObj::maxFactor);
}

TEST(JScaleObjTest, SavesItsFactorAndOffersItAsAPropertyWithItsRange) {
  ScaleOnHost graph(-7);
  JOutputStream out;
  graph.scale.writeContent(out);
  EXPECT_EQ(out.text(), R"({"factor":-7})");

  JArray properties = graph.scale.getProperties();
  // Stops the test here on a wrong size, since indexing an empty JArray throws.
  ASSERT_EQ(properties.size(), 1);
  // The reference form throws on another property type, which fails the test; it refers to an
  // element of `properties`, which must outlive it.
  auto& factor = dynamic_cast<JIntegerProperty&>(properties[0]);
  EXPECT_EQ(factor.getName(), "factor");
  EXPECT_EQ(factor.value, -7);
  EXPECT_EQ(factor.min, JScaleObj::minFactor);
  EXPECT_EQ(factor.max, JScaleObj::maxFactor);
}

TEST(JScaleObjTest, ItsFaceShowsTheFactor) {
  ScaleOnHost graph(-3);
  JGraphics g;
  graph.scale.draw(g, 4, 4, 88, 56);
  std::vector<std::string> texts;
  // Only text is compared, so other drawing on the face can change freely.
  for (const JDrawOp& op : g.drawing()->ops()) {
    if (op.kind == JDrawOp::TEXT) texts.push_back(op.text);
  }
  EXPECT_THAT(texts, ElementsAreArray({"x -3"}));
}

TEST(JScaleObjTest, HasOneIntegerInputAndOneIntegerOutput) {
  JScaleObj scale;
  EXPECT_EQ(scale.numInputs, 1);
  EXPECT_EQ(scale.numOutputs, 1);
  EXPECT_EQ(scale.inputTag(0), "in");
  EXPECT_EQ(scale.outputTag(0), "out");
  EXPECT_EQ(scale.inputType(0), JIntegerData::id);
  EXPECT_EQ(scale.outputType(0), JIntegerData::id);
}

TEST(JScaleObjTest, LoadingTheLibraryRegistersTheClassThatTheHostClones) {
  std::unique_ptr<JModuleObj> made = JClassRegistry::instance().makeModule("JScaleObj");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<JScaleObj*>(made.get()), nullptr);
}

}  // namespace
