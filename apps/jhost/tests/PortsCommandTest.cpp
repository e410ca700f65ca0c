// jhost ports: what counts as a tracker record, the poll command a profile gives, and probes of
// pseudo-terminals whose far end the test plays: silent, answering at one rate only, answering
// with no record, and in use.
#include "PortsCommand.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "PseudoTerminal.h"
#include "JSerialPort.h"

using namespace jhost;

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = ports::ProbeResult::Outcome;

const std::string kRecord = "01  -12.34-101.50   7.05 179.99  -0.50 -90.00";

#define REQUIRE_PTY()                                                                     \
  if (!jtest::PseudoTerminal::supported()) GTEST_SKIP() << "no pseudo-terminals on this system"

TEST(PortsCommand, WhatHoldsATrackerRecord) {
  ASSERT_EQ(kRecord.size(), 45u);
  const struct {
    std::string bytes;
    bool holds;
  } cases[] = {
      {kRecord + "\r\n", true},
      {"noise\r\n" + kRecord + "\r\n", true},
      {"\x13\xff" + kRecord.substr(20) + "\r\n" + kRecord + "\r\n", true},  // a torn record first
      {kRecord, false},                                                    // no line end yet
      {kRecord + "\n\r", false},
      {"05" + kRecord.substr(2) + "\r\n", false},  // station 5
      {"01 " + std::string(42, 'x') + "\r\n", false},
      {kRecord.substr(0, 44) + "\r\n", false},
      {"x" + kRecord + "\r\n", false},  // a record must start its line
      {"01     1.23   4.56   7.89  10.00  20.00  30.0 \r\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ports::holdsTrackerRecord(c.bytes), c.holds) << c.bytes;
  EXPECT_EQ(ports::firstTrackerRecord("junk\n" + kRecord + "\r\n"), kRecord);
}

TEST(PortsCommand, ThePollCommandIsTheProfilesThirdLine) {
  EXPECT_EQ(ports::pollCommandOf("C\r\nc\r\nP\r\n"), "P");
  EXPECT_EQ(ports::pollCommandOf("C\r\nc\r\n P 1\r\nextra\r\n"), " P 1");
  EXPECT_EQ(ports::pollCommandOf("C\r\nc\r\n"), "P") << "no third line";
  EXPECT_EQ(ports::pollCommandOf(""), "P");
  // A first line longer than 99 bytes is cut, and its rest is read as the next line.
  EXPECT_EQ(ports::pollCommandOf(std::string(120, 'a') + "\r\nc\r\nP\r\n"), "c");
}

// Plays the far end of `pty`: each 'P' is answered with `reply` while the line is set to `baud`.
class FarEnd {
 public:
  FarEnd(jtest::PseudoTerminal& pty, int baud, std::string reply)
      : thread_([this, &pty, baud, reply] {
          while (!stop_) {
            const std::string got = pty.read(1, std::chrono::milliseconds(20));
            if (got == "P" && pty.settings().inputBaud == baud) pty.write(reply);
          }
        }) {}
  ~FarEnd() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(PortsCommand, AProbeFindsTheOneRateATrackerAnswersAt) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  FarEnd tracker(pty, 19200, "garbage" + kRecord + "\r\n" + kRecord + "\r\n");
  const ports::ProbeResult result = ports::probe(pty.slavePath(), "P", ports::probeRates(), 200);
  EXPECT_EQ(result.outcome, Outcome::tracker);
  EXPECT_EQ(result.baud, 19200);
  EXPECT_EQ(result.record, kRecord);
  EXPECT_EQ(result.tried, (std::vector<int>{115200, 9600, 19200})) << "115,200 first, then upwards from 9,600";
  EXPECT_EQ(ports::describe("/dev/x", result), "/dev/x: a tracker at 19200 baud: " + kRecord);
}

TEST(PortsCommand, ASilentPortIsTriedAtEveryRateWithinItsBound) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  const int windowMs = 100;
  const auto start = Clock::now();
  const ports::ProbeResult result = ports::probe(pty.slavePath(), "P", ports::probeRates(), windowMs);
  const auto took = Clock::now() - start;
  EXPECT_EQ(result.outcome, Outcome::silent);
  EXPECT_EQ(result.tried, ports::probeRates());
  // Each rate waits its window, no more: a hang or a much longer wait shows here.
  EXPECT_LT(took, std::chrono::milliseconds(6 * windowMs + 1000));
  EXPECT_EQ(ports::describe("/dev/x", result), "/dev/x: silent at 115200, 9600, 19200, 38400, 57600, 230400 baud");
}

TEST(PortsCommand, APortThatAnswersWithoutARecordSaysWhatCame) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  FarEnd modem(pty, 115200, "OK\r\n");
  const ports::ProbeResult result = ports::probe(pty.slavePath(), "P", ports::probeRates(), 100);
  EXPECT_EQ(result.outcome, Outcome::noRecord);
  EXPECT_NE(ports::describe("/dev/x", result).find("first bytes: OK\\x0d\\x0a"), std::string::npos)
      << ports::describe("/dev/x", result);
}

TEST(PortsCommand, APortInUseIsLeftAlone) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  JSerialPort holder(JString(pty.slavePath().c_str()), JSerialSettings{});
  holder.open();
  const ports::ProbeResult result = ports::probe(pty.slavePath(), "P", ports::probeRates(), 100);
  EXPECT_EQ(result.outcome, Outcome::inUse);
  EXPECT_TRUE(result.tried.empty());
  EXPECT_EQ(pty.read(1, std::chrono::milliseconds(50)), "") << "nothing was sent to a port in use";
}

TEST(PortsCommand, PortsWithoutProbeAreRefused) {
  ports::Options options;
  options.ports = {"/dev/ttyUSB0"};
  std::ostringstream out, err;
  EXPECT_EQ(ports::run(options, out, err), 2);
  EXPECT_NE(err.str().find("--probe"), std::string::npos);
}

}  // namespace
