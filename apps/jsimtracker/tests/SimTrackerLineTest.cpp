// The simulated tracker on a pseudo-terminal: its replies are the simulation's records, its
// continuous output keeps to the line's baud rate, and it stops at once.
#include "SimTrackerLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "JException.h"
#include "PseudoTerminal.h"
#include "SimTrackerRecords.h"

using namespace jhost;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#define REQUIRE_PTY()                                                                     \
  if (!jtest::PseudoTerminal::supported()) GTEST_SKIP() << "no pseudo-terminals on this system"

// A tracker on a new pseudo-terminal, and the slave opened as the serial port module would.
struct TrackerOnPty {
  explicit TrackerOnPty(simtracker::Player::Settings settings, int baud = 115200) {
    JString slave;
    JSerialPort master = JSerialPort::pseudoTerminal(&slave);
    tracker = std::make_unique<SimTrackerLine>(master, settings, baud);
    device = JSerialPort(slave, JSerialSettings{});
    device.open();
    tracker->start();
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(device.write(bytes.data(), static_cast<int>(bytes.size()), 1000), static_cast<int>(bytes.size()));
  }
  // Reads until `count` bytes came or `timeout` passed.
  std::string read(std::size_t count, milliseconds timeout = milliseconds(5000)) {
    std::string got;
    char buffer[4096];
    const auto deadline = Clock::now() + timeout;
    while (got.size() < count && Clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      const std::size_t want = std::min(sizeof buffer, count - got.size());
      got.append(buffer, static_cast<std::size_t>(device.read(buffer, static_cast<int>(want), static_cast<int>(left))));
    }
    return got;
  }

  std::unique_ptr<SimTrackerLine> tracker;
  JSerialPort device;
};

std::string expectedRecords(int seed, int stations, int cycles, double cyclesPerSecond) {
  const simtracker::Motion motion(static_cast<std::uint32_t>(seed));
  std::string bytes;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    for (int station = 1; station <= stations; ++station) {
      bytes += simtracker::formatRecord(station, motion.at(station, cycle / cyclesPerSecond));
    }
  }
  return bytes;
}

TEST(SimTrackerLine, PollsAnswerWithTheSimulationsRecords) {
  REQUIRE_PTY();
  TrackerOnPty line({3, 0, 0, 42});
  line.send("P\r\n");
  line.send("P\r\n");
  // Two cycles of three stations; the default rate shares 120 records/s among them.
  EXPECT_EQ(line.read(6 * 47), expectedRecords(42, 3, 2, 40.0));
  EXPECT_EQ(line.tracker->commandBytes(), 6u);
}

TEST(SimTrackerLine, ContinuousOutputKeepsToTheLinesBaudRate) {
  REQUIRE_PTY();
  // 1,000 records/s asked for on a 9,600-baud line: the line carries 960 bytes/s, about 20
  // records, and no more.
  TrackerOnPty line({1, 1000, 47, 5}, 9600);
  line.send("C");
  const std::string first = line.read(47);
  ASSERT_EQ(first.size(), 47u);
  const auto start = Clock::now();
  const std::string more = line.read(10 * 47, milliseconds(10000));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_EQ(more.size(), 10u * 47);
  const double bytesPerSecond = more.size() / seconds;
  EXPECT_LE(bytesPerSecond, 9600 / 10 * 1.05) << "faster than the line";
  // The records are whole and in the simulation's order.
  EXPECT_EQ(first + more, expectedRecords(5, 1, 11, 1000.0));
  line.send("c");
  line.read(1u << 20, milliseconds(200));  // what was on its way
  EXPECT_EQ(line.read(1, milliseconds(300)), "") << "still sending after 'c'";
}

TEST(SimTrackerLine, StopEndsAtOnceWhileContinuousOutputRuns) {
  REQUIRE_PTY();
  TrackerOnPty line({4, 0, 0, 1});
  line.send("C");
  ASSERT_EQ(line.read(47).size(), 47u);
  const auto start = Clock::now();
  line.tracker->stop();
  EXPECT_LT(Clock::now() - start, milliseconds(100));
  EXPECT_FALSE(line.tracker->lineGone()) << "a stop is no loss of the line";
}

}  // namespace
