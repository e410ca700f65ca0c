// The whole chain over a real tty: the simulated tracker on a pseudo-terminal, the serial port
// module on its slave, the tracker module behind it. The tracker's commands from its profile go
// out over the line, the simulation's records come back and decode into the values it sent.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "JBlockData.h"
#include "JBytesData.h"
#include "JIntegerData.h"
#include "JIntegerProperty.h"
#include "PseudoTerminal.h"
#include "JStringProperty.h"
#include "Runtime.h"
#include "JSerialObj.h"
#include "TemporaryCurrentFolder.h"
#include "JTestSupport.h"
#include "JTrackerObj.h"
#include "SimTrackerLine.h"
#include "SimTrackerRecords.h"

using namespace jhost;

namespace {

using namespace std::chrono_literals;

constexpr int kSeed = 11;
constexpr int kStations = 2;

class SerialChain : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!jtest::PseudoTerminal::supported()) GTEST_SKIP() << "no pseudo-terminals on this system";
    profile.write("polhemus.profile", "C\r\nc\r\nP\r\n");
    JString slave;
    JSerialPort master = JSerialPort::pseudoTerminal(&slave);
    device = std::make_unique<SimTrackerLine>(master, simtracker::Player::Settings{kStations, 0, 0, kSeed}, 115200);
    device->start();

    auto serial = std::make_unique<JSerialObj>();
    JStringProperty port("port", slave);
    serial->updateProperty(port);
    runtime.add("serial", std::move(serial));
    auto tracker = std::make_unique<JTrackerObj>();
    JIntegerProperty sensors("numberSensors", kStations, 1, 4);
    tracker->updateProperty(sensors);
    runtime.add("tracker", std::move(tracker));
    source = static_cast<JTestSourceObj*>(&runtime.add(
        "source", std::make_unique<JTestSourceObj>(std::vector<int>{JIntegerData::id, JIntegerData::id})));
    std::vector<int> types(2 + 6 * kStations, JIntegerData::id);
    types[0] = JBytesData::id;
    types[1] = JBlockData::id;
    sink = static_cast<JTestSinkObj*>(&runtime.add("sink", std::make_unique<JTestSinkObj>(types)));
    runtime.link("tracker.command", "serial.write");
    runtime.link("serial.data", "tracker.data");
    runtime.link("source", 0, "tracker", 1);  // continuous data enabled
    runtime.link("source", 1, "tracker", 2);  // timer
    for (int port = 1; port < 2 + 6 * kStations; ++port) runtime.link("tracker", port, "sink", port);
    runtime.startupAll();
  }
  void TearDown() override {
    if (device) device->stop();
    if (auto* serial = runtime.find("serial")) serial->close();
  }

  // The six values of the record of every station per cycle, as the simulation made them.
  static std::vector<int> expected(int station, int cycle) {
    const simtracker::Pose pose = simtracker::Motion(kSeed).at(station, cycle / (120.0 / kStations));
    return std::vector<int>(pose.values, pose.values + 6);
  }
  std::vector<int> decoded(int station, std::size_t index) const {
    std::vector<int> values;
    for (int k = 0; k < 6; ++k) values.push_back(sink->integers(2 + 6 * (station - 1) + k).at(index));
    return values;
  }

  // The tracker reads "polhemus.profile" from the current folder.
  jtest::TemporaryCurrentFolder profile{"chain"};
  jtest::DebugCapture debug;
  Runtime runtime;
  std::unique_ptr<SimTrackerLine> device;
  JTestSourceObj* source = nullptr;
  JTestSinkObj* sink = nullptr;
};

TEST_F(SerialChain, APollFromTheProfileComesBackAsTheSimulationsRecords) {
  // A timer tick while continuous data is off: the profile's third line, "P", goes out.
  source->send(1, 1);
  ASSERT_TRUE(runtime.runUntil([&] { return sink->count(1) >= kStations; }, 10s)) << device->commandBytes();
  EXPECT_GE(device->commandBytes(), 1u);
  for (int station = 1; station <= kStations; ++station) EXPECT_EQ(decoded(station, 0), expected(station, 0)) << station;
  EXPECT_FALSE(debug.contains("unexpected length, expected 45"));
}

TEST_F(SerialChain, ContinuousDataStreamsEveryCycleInOrderUntilTurnedOff) {
  source->send(0, 1);  // "C"
  const std::size_t cycles = 60;
  ASSERT_TRUE(runtime.runUntil([&] { return sink->count(1 + 6 * kStations) >= cycles; }, 20s));
  for (std::size_t cycle = 0; cycle < cycles; ++cycle) {
    for (int station = 1; station <= kStations; ++station) {
      ASSERT_EQ(decoded(station, cycle), expected(station, static_cast<int>(cycle))) << "cycle " << cycle;
    }
  }
  const std::uint64_t before = device->commandBytes();
  source->send(0, 0);  // "c"
  ASSERT_TRUE(runtime.runUntil([&] { return device->commandBytes() > before; }, 10s));
  EXPECT_FALSE(device->lineGone());
  EXPECT_FALSE(debug.contains("unexpected length, expected 45"));
}

}  // namespace
