/*
 * Checks the toggle through what a linked sink receives, what it saves and what its face draws. A
 * small graph links a source to the toggle input and the sink to the value output, and every
 * delivery is run to its end before the next. The sink's list is therefore the full history of
 * broadcasts, beginning with the one from startup.
 */
#include "JIntegerData.h"
#include "JContentJson.h"
#include "JToggleObj.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "JContent.h"
#include "JIntegerProperty.h"
#include "Runtime.h"
#include "JTestSupport.h"

using namespace jhost;

namespace {

using ::testing::ElementsAreArray;

// The content is read before the module is added and started, so the first broadcast already
// carries the stored value. The constructor also delivers that broadcast, so each test begins with
// one value in the sink.
struct ToggleGraph {
  explicit ToggleGraph(nlohmann::ordered_json content) {
    auto made = std::make_unique<JToggleObj>();
    JJsonDictionary dictionary(std::move(content));
    made->readContent(dictionary);
    // The runtime owns the modules; the pointers are for the tests' use.
    toggle = static_cast<JToggleObj*>(&runtime.add("switch", std::move(made)));
    source = static_cast<JTestSourceObj*>(&runtime.add("flip", std::make_unique<JTestSourceObj>()));
    sink = static_cast<JTestSinkObj*>(&runtime.add("sink", std::make_unique<JTestSinkObj>()));
    runtime.link("switch.value", "sink.0");
    runtime.link("flip.0", "switch.toggle");
    runtime.startup("switch");
    runtime.runPending();
  }
  // Running the queue after each send keeps flips apart, so each one reaches the sink before the
  // next is sent.
  void deliver(int value) {
    source->send(0, value);
    runtime.runPending();
  }

  Runtime runtime;
  JToggleObj* toggle;
  JTestSourceObj* source;
  JTestSinkObj* sink;
};

// Deliveries are sent one by one to the toggle input; broadcast is everything the sink must have
// received by the end.
struct ToggleCase {
  const char* what;
  nlohmann::ordered_json content;
  std::vector<int> deliveries;
  std::vector<int> broadcast;  // startup's value first
};

// In the third row, 5 is sent at startup, 0 is ignored, 1 gives 0, two zeros are ignored and the
// last 1 brings back 5. In the fifth row, a new module that reads 0 still remembers its default of
// 1, so the first flip gives 1.
const ToggleCase kToggleCases[] = {
    {"a constant", nlohmann::ordered_json::object(), {}, {1}},
    {"flips between the value and zero", {{"value", 5}}, {1, 1, 1}, {5, 0, 5, 0}},
    {"zero deliveries change nothing", {{"value", 5}}, {0, 1, 0, 0, 1}, {5, 0, 5}},
    {"any nonzero value flips", {{"value", -3}}, {INT_MIN, 9, -1}, {-3, 0, -3, 0}},
    {"a stored zero comes back as one", {{"value", 0}}, {1, 1}, {0, 1, 0}},
    {"no value key is the default", {{"other", 4}}, {1}, {1, 0}},
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of ToggleCase.
// Failures then show the case's words.
void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.what; }

class ToggleSequence : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(ToggleSequence, BroadcastsAtStartupAndOnEveryFlip) {
  const ToggleCase& c = GetParam();
  ToggleGraph graph(c.content);
  for (int value : c.deliveries) graph.deliver(value);
  // The lists must match in full, so a missing broadcast and an extra one both fail.
  EXPECT_THAT(graph.sink->integers(0), ElementsAreArray(c.broadcast)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ToggleSequence, ::testing::ValuesIn(kToggleCases));

TEST(JToggleObjTest, AnEnteredValueIsBroadcastAndBecomesWhatAFlipReturnsTo) {
  // The sink's list builds up as 2 from startup, 9 entered, 0 and 9 from two flips, 0 entered, and
  // 9 from the last flip.
  ToggleGraph graph(nlohmann::ordered_json{{"value", 2}});
  JIntegerProperty entered("value", 9, INT_MIN, INT_MAX);
  EXPECT_EQ(graph.toggle->updateProperty(entered), 1);
  graph.runtime.runPending();
  graph.deliver(1);
  graph.deliver(1);

  // An entered zero switches off; a flip brings back the last nonzero value.
  JIntegerProperty off("value", 0, INT_MIN, INT_MAX);
  graph.toggle->updateProperty(off);
  graph.runtime.runPending();
  graph.deliver(1);
  EXPECT_THAT(graph.sink->integers(0), ElementsAreArray({2, 9, 0, 9, 0, 9}));

  // A name that differs by one letter is refused, and the value stays as it was.
  JIntegerProperty other("values", 4, INT_MIN, INT_MAX);
  EXPECT_EQ(graph.toggle->updateProperty(other), 0);
  EXPECT_EQ(graph.toggle->value(), 9);
}

TEST(JToggleObjTest, SavesTheValueAsItStandsAndOffersItAsAProperty) {
  ToggleGraph graph(nlohmann::ordered_json{{"value", 6}});
  // Flips 6 to 0 before saving. The text then holds 0 and nothing about the 6, so the value a flip
  // would return to is not saved.
  graph.deliver(1);
  JOutputStream out;
  graph.toggle->writeContent(out);
  EXPECT_EQ(out.text(), R"({"value":0})");

  JArray properties = graph.toggle->getProperties();
  ASSERT_EQ(properties.size(), 1);
  auto& value = dynamic_cast<JIntegerProperty&>(properties[0]);
  EXPECT_EQ(value.getName(), "value");
  // The property, too, offers the current value and not the remembered one.
  EXPECT_EQ(value.value, 0);
}

TEST(JToggleObjTest, HasOneIntegerInputAndOutput) {
  JToggleObj toggle;
  EXPECT_EQ(toggle.numInputs, 1);
  EXPECT_EQ(toggle.numOutputs, 1);
  EXPECT_EQ(toggle.inputTag(0), "toggle");
  EXPECT_EQ(toggle.outputTag(0), "value");
  EXPECT_EQ(toggle.inputType(0), JIntegerData::id);
  EXPECT_EQ(toggle.outputType(0), JIntegerData::id);
}

}  // namespace

namespace {

// Draws the face onto a recording surface and keeps just its texts, in drawing order: the title
// first, then the state.
std::vector<std::string> textsOf(JToggleObj& toggle) {
  JGraphics g;
  toggle.draw(g, 0, 0, 90, 36);
  std::vector<std::string> texts;
  for (const auto& op : g.drawing()->ops()) {
    if (op.kind == JDrawOp::TEXT) texts.push_back(op.text);
  }
  return texts;
}

TEST(JToggleObjTest, AClickFoundThroughTheExtensionFlipsTheValueAndTheFaceShowsIt) {
  ToggleGraph graph(nlohmann::ordered_json{{"value", 4}});
  EXPECT_THAT(textsOf(*graph.toggle), ElementsAreArray({"Toggle", "on 4"}));
  // Goes through the lookup that a host would use, not through the toggle's own type, so the
  // extension itself is tested.
  JModuleClick* clicks = clickOf(*graph.toggle);
  ASSERT_NE(clicks, nullptr) << "the host finds the toggle's clicks as it finds a status";

  EXPECT_TRUE(clicks->click(10, 10));
  graph.runtime.runPending();
  // The click has flipped the value by now, and the face reads it directly; runPending is needed
  // for the sink's list.
  EXPECT_EQ(graph.toggle->value(), 0);
  EXPECT_THAT(textsOf(*graph.toggle), ElementsAreArray({"Toggle", "off"}));
  EXPECT_TRUE(clicks->click(10, 10));
  graph.runtime.runPending();
  // Startup and two clicks give three broadcasts: a click reaches linked modules just as a
  // delivery does.
  EXPECT_THAT(graph.sink->integers(0), ElementsAreArray({4, 0, 4}));
}

TEST(JToggleObjTest, AModuleWithoutTheExtensionTakesNoClicks) {
  // The test sink stands for any module that does not offer clicks; the lookup must answer null,
  // which callers have to check for.
  JTestSinkObj sink;
  EXPECT_EQ(clickOf(sink), nullptr);
}

}  // namespace
