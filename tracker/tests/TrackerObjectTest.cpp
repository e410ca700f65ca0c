// The module as an object: defaults, ports, the sensor-count setting, copies and registration.
#include <cstring>
#include <ostream>

#include <gtest/gtest.h>

#include "JBlockData.h"
#include "JBytesData.h"
#include "JClassRegistry.h"
#include "JContent.h"
#include "GraphFile.h"
#include "JContentJson.h"
#include "JIntegerData.h"
#include "JIntegerProperty.h"
#include "JStringProperty.h"
#include "TrackerHarness.h"

using namespace jhost;

using jtest::tracker::TrackerHarness;

namespace {

// A new module has one sensor, so its eight outputs are the two fixed ones plus six for that
// sensor. The empty line buffer and the cleared gotCR and gotLF mean that line assembly starts
// with nothing pending.
TEST(TrackerObject, NewModuleHasItsDefaults) {
  JTrackerObj tracker;
  EXPECT_STREQ(tracker.className(), "JTrackerObj");
  EXPECT_EQ(tracker.numInputs, 3);
  EXPECT_EQ(tracker.numOutputs, 8);
  EXPECT_EQ(tracker.numberSensors, 1);
  EXPECT_EQ(tracker.inputDeviceProfile, nullptr);
  EXPECT_EQ(tracker.command.size(), 0);
  EXPECT_EQ(tracker.dataBlock.size(), 0);
  EXPECT_EQ(tracker.responseText[0], '\0');
  EXPECT_EQ(tracker.gotCR, 0);
  EXPECT_EQ(tracker.gotLF, 0);
  EXPECT_EQ(tracker.continuousEnabled, 0);
  EXPECT_EQ(tracker.timerValue, 0);
}

// Nothing in the test registers the class, so the registry must already hold it when the test body
// runs. The port counts of the module made by name must match those of one constructed directly.
TEST(TrackerObject, RegisteredAtLoadAndClonedByTheHost) {
  ASSERT_TRUE(JClassRegistry::instance().contains("JTrackerObj"));
  auto module = JClassRegistry::instance().makeModule("JTrackerObj");
  ASSERT_NE(module, nullptr);
  EXPECT_STREQ(module->className(), "JTrackerObj");
  EXPECT_EQ(module->numInputs, 3);
  EXPECT_EQ(module->numOutputs, 8);
}

// The tracker keeps its default single sensor and so has only 8 outputs, yet tags and types are
// asked for all 26 ports. They must therefore depend on the port number alone, not on the current
// sensor count.
TEST(TrackerObject, TagsAndTypesOfEveryPort) {
  JTrackerObj tracker;
  const char* inputs[] = {"data", "continuous data enabled", "timer"};
  const int inputTypes[] = {JBytesData::id, JIntegerData::id, JIntegerData::id};
  for (int port = 0; port < 3; ++port) {
    EXPECT_EQ(tracker.inputTag(port).str(), inputs[port]) << port;
    EXPECT_EQ(tracker.inputType(port), inputTypes[port]) << port;
  }
  const char* outputs[] = {"command", "datablock", "x", "y", "z", "azimuth", "elevation", "roll",
                           "x-2", "y-2", "z-2", "azimuth-2", "elevation-2", "roll-2",
                           "x-3", "y-3", "z-3", "azimuth-3", "elevation-3", "roll-3",
                           "x-4", "y-4", "z-4", "azimuth-4", "elevation-4", "roll-4"};
  // Field f (from 0) of sensor n (from 1) sits at port 2 + 6 * (n - 1) + f. For the azimuth of
  // sensor 3 that is 2 + 12 + 3 = 17, tagged "azimuth-3"; the first sensor's tags carry no number.
  for (int port = 0; port < 26; ++port) {
    EXPECT_EQ(tracker.outputTag(port).str(), outputs[port]) << port;
    const int expected = port == 0 ? JBytesData::id : port == 1 ? JBlockData::id : JIntegerData::id;
    EXPECT_EQ(tracker.outputType(port), expected) << port;
  }
}

// One case for both parameterized suites below: the count handed in, through a property or a graph
// file, and the sensor count the module must end up with.
struct CountCase {
  int entered;
  int sensors;
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.entered; }

class PropertyClamp : public ::testing::TestWithParam<CountCase> {};

// An out-of-range count is still an accepted update, so the result is 1 in every case. Entering 9
// gives 4 sensors and 6 * 4 + 2 = 26 outputs; entering -3 gives 1 sensor and 8 outputs.
TEST_P(PropertyClamp, ClampsToTheNearestBound) {
  JTrackerObj tracker;
  JIntegerProperty property("numberSensors", GetParam().entered, 1, 4);
  EXPECT_EQ(tracker.updateProperty(property), 1);
  EXPECT_EQ(tracker.numberSensors, GetParam().sensors);
  EXPECT_EQ(tracker.numOutputs, 6 * GetParam().sensors + 2);
}

INSTANTIATE_TEST_SUITE_P(Counts, PropertyClamp,
                         ::testing::Values(CountCase{9, 4}, CountCase{0, 1}, CountCase{-3, 1},
                                           CountCase{1, 1}, CountCase{2, 2}, CountCase{3, 3},
                                           CountCase{4, 4}));

// The count is first moved to 3, away from the default, so that a refused update which reset it or
// took the offered 2 would show.
TEST(TrackerObject, PropertiesOfOtherNamesAreRefused) {
  JTrackerObj tracker;
  JIntegerProperty count("numberSensors", 3, 1, 4);
  ASSERT_EQ(tracker.updateProperty(count), 1);
  JIntegerProperty other("rate", 2, 1, 4);
  // The right name with the wrong property type: a match on the name alone must not be enough.
  JStringProperty text("numberSensors", JString("2"));
  EXPECT_EQ(tracker.updateProperty(other), 0);
  EXPECT_EQ(tracker.updateProperty(text), 0);
  EXPECT_EQ(tracker.numberSensors, 3);
  EXPECT_EQ(tracker.numOutputs, 20);
}

// The count is set to 2 so that a property built from the default 1 would fail. The bounds offered
// must be the same 1 and 4 the module keeps to.
TEST(TrackerObject, OffersOneSensorCountProperty) {
  JTrackerObj tracker;
  JIntegerProperty count("numberSensors", 2, 1, 4);
  tracker.updateProperty(count);
  JArray properties = tracker.getProperties();
  ASSERT_EQ(properties.size(), 1);
  auto* property = dynamic_cast<JIntegerProperty*>(&properties[0]);
  ASSERT_NE(property, nullptr);
  EXPECT_EQ(property->getName().str(), "numberSensors");
  EXPECT_EQ(property->getValue(), 2);
  EXPECT_EQ(property->min, 1);
  EXPECT_EQ(property->max, 4);
}

// What a graph file holds for the module restores it: an unusable count means one sensor.
class StoredCount : public ::testing::TestWithParam<CountCase> {};

// Unlike a property, a stored count outside 1 to 4 is not moved to the nearest bound: 5 gives one
// sensor here, where the property suite turns 9 into four.
TEST_P(StoredCount, RestoresFromAGraphFile) {
  const std::string content = GetParam().entered == 1000 ? "{}"
                              : "{\"numberSensors\": " + std::to_string(GetParam().entered) + "}";
  // The raw string stops right after the "content" key so that the case's object can be spliced
  // in; the text after it closes the module, the list and the graph.
  const std::string graph = R"({"format": "jhost-graph", "version": 1, "modules": [
      {"name": "t", "class": "JTrackerObj", "position": [0, 0], "content": )" + content + "}], \"links\": []}";
  jtest::DebugCapture quiet;  // start-up traces the (absent) profile
  Runtime runtime;
  GraphFile::loadText(graph, "count.json", runtime);
  auto* tracker = dynamic_cast<JTrackerObj*>(runtime.find("t"));
  ASSERT_NE(tracker, nullptr);
  EXPECT_EQ(tracker->numberSensors, GetParam().sensors);
  EXPECT_EQ(tracker->numOutputs, 6 * GetParam().sensors + 2);
}

// 1000 stands for a file without the key.
INSTANTIATE_TEST_SUITE_P(Counts, StoredCount,
                         ::testing::Values(CountCase{3, 3}, CountCase{4, 4}, CountCase{1, 1},
                                           CountCase{0, 1}, CountCase{5, 1}, CountCase{-1, 1},
                                           CountCase{1000, 1}));

// The count goes from the module to the stream, then through a dictionary into a fresh module.
// Output ports must follow the restored count, not just the field.
TEST(TrackerObject, WhatItWritesRestoresTheSameCount) {
  for (int sensors = 1; sensors <= 4; ++sensors) {
    JTrackerObj written;
    JIntegerProperty count("numberSensors", sensors, 1, 4);
    written.updateProperty(count);
    JOutputStream out;
    static_cast<JObject&>(written).writeContent(out);
    // The key is checked by itself because a wrong name used for both writing and reading would
    // still survive the round trip.
    EXPECT_EQ(contentJson(out).at("numberSensors"), sensors);

    JTrackerObj restored;
    JDictionary in(out);
    static_cast<JObject&>(restored).readContent(in);
    EXPECT_EQ(restored.numberSensors, sensors);
    EXPECT_EQ(restored.numOutputs, 6 * sensors + 2);
  }
}

TEST(TrackerObject, EachInputTakesOneLinkAndOutputsTakeMany) {
  // The harness has already linked all three inputs and the eight outputs of one sensor. So a
  // linked input refuses another link, while a linked output still accepts more.
  TrackerHarness harness(1);
  for (int port = 0; port < 3; ++port) EXPECT_EQ(harness.tracker->inputAllowed(port), 0) << port;
  EXPECT_THROW(harness.runtime.link("source", 1, "tracker", 1), RuntimeError);
  for (int port = 0; port < 8; ++port) EXPECT_EQ(harness.tracker->outputAllowed(port), 1) << port;

  // Without links the same inputs accept one, which shows that the refusal above comes from the
  // existing link.
  JTrackerObj alone;
  for (int port = 0; port < 3; ++port) EXPECT_EQ(alone.inputAllowed(port), 1) << port;
}

// Covers both ways of copying, clone() and assignment. Each field is first given a value a new
// module does not have, so a field left out of either copy shows up as its default.
TEST(TrackerObject, CopiesCarryEveryFieldButOwnTheirCommandView) {
  auto source = std::make_unique<JTrackerObj>();
  char text[] = "C";
  source->sendCommand(text);
  source->x[2] = 17;
  source->gotCR = 1;
  std::strcpy(source->responseText, "partial");
  JIntegerProperty count("numberSensors", 3, 1, 4);
  source->updateProperty(count);

  std::unique_ptr<JTrackerObj> copy(static_cast<JTrackerObj*>(source->clone()));
  JTrackerObj assigned;
  assigned = *source;
  source.reset();  // the copies must not refer to the source's memory
  for (JTrackerObj* t : {copy.get(), &assigned}) {
    EXPECT_EQ(t->numberSensors, 3);
    EXPECT_EQ(t->numOutputs, 20);
    EXPECT_EQ(t->x[2], 17);
    EXPECT_EQ(t->gotCR, 1);
    EXPECT_STREQ(t->responseText, "partial");
    EXPECT_EQ(t->command.str(), "C");
  }
}

TEST(TrackerObject, ClonesAfterStartupShareTheProfileRecord) {
  jtest::TemporaryCurrentFolder dir("tracker-test");
  dir.write("polhemus.profile", "C\r\nc\r\nP\r\n");
  jtest::DebugCapture capture;
  auto source = std::make_unique<JTrackerObj>();
  // Cloned before startup() has loaded the profile, so this copy must keep its null pointer even
  // after the source gets a record.
  std::unique_ptr<JTrackerObj> before(static_cast<JTrackerObj*>(source->clone()));
  source->startup();
  std::unique_ptr<JTrackerObj> after(static_cast<JTrackerObj*>(source->clone()));
  EXPECT_EQ(before->inputDeviceProfile, nullptr);
  ASSERT_NE(after->inputDeviceProfile, nullptr);
  // Compares the pointers, not the contents: the clone refers to the same record rather than to
  // one of its own.
  EXPECT_EQ(after->inputDeviceProfile, source->inputDeviceProfile);
  source.reset();
  // The record outlives the module that loaded it (ASan checks the read).
  EXPECT_STREQ(after->inputDeviceProfile->s3, "P");
}

}  // namespace
