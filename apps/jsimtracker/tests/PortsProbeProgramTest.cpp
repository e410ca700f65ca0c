// jhost ports --probe as a user runs it while looking for the tracker: given the pseudo-terminal
// of a running jsimtracker and a silent one, it names the first a tracker at 115,200 baud and the
// second silent, within the probes' time bound.
#include <gtest/gtest.h>

#include <chrono>

#include "ChildProcess.h"
#include "PseudoTerminal.h"
#include "TemporaryFolder.h"
#include "JTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(PortsProbeProgram, NamesTheTrackerAndTheSilentPort) {
  if (!jtest::PseudoTerminal::supported()) GTEST_SKIP() << "no pseudo-terminals on this system";
  jtest::ChildProcess device(JSIMTRACKER_BINARY, {"--seed", "4", "--for", "30"});
  ASSERT_TRUE(jtest::eventually([&] { return device.out().find('\n') != std::string::npos; }, 10s)) << device.err();
  const std::string trackerPort = device.out().substr(0, device.out().find('\n'));
  jtest::PseudoTerminal silent;

  const auto start = Clock::now();
  const jtest::ProgramResult run =
      jtest::runProgram(JHOST_BINARY, {"ports", "--probe", trackerPort, silent.slavePath()}, 30s);
  const auto took = Clock::now() - start;
  device.requestStop();
  EXPECT_EQ(device.wait(10s), 0);

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(trackerPort + ": a tracker at 115200 baud: 01 "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(silent.slavePath() + ": silent at 115200, 9600, 19200, 38400, 57600, 230400 baud"),
            std::string::npos)
      << run.out;
  // One window for the tracker, six for the silent port, and the program's start.
  EXPECT_LT(took, 10s);
}

}  // namespace
