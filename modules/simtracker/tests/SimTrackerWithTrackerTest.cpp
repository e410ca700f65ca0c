// The simulated tracker linked to the tracker module, as in the example graph: the module's
// commands reach the simulator and its replies decode into the stations' values.
#include <gtest/gtest.h>

#include <chrono>

#include "JBlockData.h"
#include "JBytesData.h"
#include "JIntegerData.h"
#include "JIntegerProperty.h"
#include "Runtime.h"
#include "JSimTrackerObj.h"
#include "TemporaryCurrentFolder.h"
#include "JTestSupport.h"
#include "JTrackerObj.h"
#include "SimTrackerRecords.h"

using namespace jhost;

using namespace std::chrono_literals;

namespace {

// The test parameter is the simulator's chunk size, so every test runs once for each way of
// cutting the replies.
class SimWithTracker : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // Written before the tracker is made, so the profile is in place whenever the tracker reads
    // it.
    dir.write("polhemus.profile", "C\r\nc\r\nP\r\n");
    auto made = std::make_unique<JSimTrackerObj>();
    for (auto [name, value] : {std::pair{"stations", 4}, std::pair{"chunk", GetParam()}, std::pair{"rate", 400}}) {
      JIntegerProperty property(name, value, 0, 0);
      made->updateProperty(property);
    }
    runtime.add("sim", std::move(made));
    auto tracker = std::make_unique<JTrackerObj>();
    JIntegerProperty sensors("numberSensors", 4, 1, 4);
    tracker->updateProperty(sensors);
    runtime.add("tracker", std::move(tracker));
    // Output 0 drives the tracker's input 1 and output 1 its input 2, as linked below.
    source = static_cast<JTestSourceObj*>(&runtime.add(
        "source", std::make_unique<JTestSourceObj>(std::vector<int>{JIntegerData::id, JIntegerData::id})));
    // One port for bytes, one for blocks and six integers for each of four stations: 2 + 4 * 6 =
    // 26.
    std::vector<int> types(26, JIntegerData::id);
    types[0] = JBytesData::id;
    types[1] = JBlockData::id;
    sink = static_cast<JTestSinkObj*>(&runtime.add("sink", std::make_unique<JTestSinkObj>(types)));
    runtime.link("tracker.command", "sim.command");
    runtime.link("sim.data", "tracker.data");
    runtime.link("source", 0, "tracker", 1);
    runtime.link("source", 1, "tracker", 2);
    // Starts at 1, so the sink's port 0 stays unlinked.
    for (int port = 1; port < 26; ++port) runtime.link("tracker", port, "sink", port);
    runtime.startupAll();
  }

  // The tracker reads "polhemus.profile" from the current folder: a fresh one per test.
  jtest::TemporaryCurrentFolder dir{"simtracker"};
  jtest::DebugCapture capture;
  // Declared after dir and capture and so destroyed before them: the modules go while the folder
  // and the capture still exist.
  Runtime runtime;
  // Both point at modules the runtime owns.
  JTestSourceObj* source = nullptr;
  JTestSinkObj* sink = nullptr;
};

TEST_P(SimWithTracker, PollGivesOneDecodedRecordPerStation) {
  source->send(1, 1);  // a timer tick while continuous data is off
  ASSERT_TRUE(runtime.runUntil([&] { return sink->count(1) >= 4; }, 5000ms));
  EXPECT_EQ(sink->count(1), 4u);
  EXPECT_FALSE(capture.contains("unexpected length, expected 45"));
  // Station s has its first value on port 2 + 6 * s, that is 2, 8, 14 and 20.
  for (int s = 0; s < 4; ++s) EXPECT_EQ(sink->count(2 + 6 * s), 1u) << s;
}

TEST_P(SimWithTracker, ContinuousRecordsDecodeWithinTheDevicesRange) {
  // Output 0 switches continuous data on here and off again below.
  source->send(0, 1);
  // 200 records from four stations make 50 for each, the number every value port must reach below.
  ASSERT_TRUE(runtime.runUntil([&] { return sink->count(1) >= 200; }, 5000ms));
  source->send(0, 0);
  // The switch-off is delivered first, then the simulator is closed, and the second runPending
  // hands over what was still queued. The checks below then see a finished set of records.
  runtime.runPending();
  runtime.find("sim")->close();
  runtime.runPending();
  EXPECT_FALSE(capture.contains("unexpected length, expected 45"));
  const int limits[6] = {simtracker::positionLimit, simtracker::positionLimit, simtracker::positionLimit,
                         simtracker::azimuthLimit,  simtracker::elevationLimit, simtracker::rollLimit};
  for (int port = 2; port < 26; ++port) {
    const auto values = sink->integers(port);
    ASSERT_GE(values.size(), 50u) << port;
    // Ports repeat in groups of six from port 2, so port 9 gives (9 - 2) % 6 = 1, the second
    // limit.
    for (int v : values) ASSERT_LE(std::abs(v), limits[(port - 2) % 6]) << port;
  }
  for (const auto& block : sink->blocks(1)) ASSERT_EQ(block.size(), 28u);
}

// Chunk sizes: fixed 1, fixed 10, one record's worth, and varying.
INSTANTIATE_TEST_SUITE_P(Chunks, SimWithTracker, ::testing::Values(1, 10, 47, 0));

}  // namespace
