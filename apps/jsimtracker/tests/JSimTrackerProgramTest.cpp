// The jsimtracker program as a user runs it: the slave path on stdout, the --link symlink, a
// record answered through the link, a clean stop on SIGINT and SIGTERM that removes the link,
// and refusals of bad options.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "PseudoTerminal.h"
#include "JSerialPort.h"
#include "TemporaryFolder.h"
#include "JTestSupport.h"
#include "SimTrackerRecords.h"

namespace {

using namespace std::chrono_literals;

// A macro, because GTEST_SKIP() returns from the function it stands in; from a helper function the
// test would go on.
#define REQUIRE_PTY()                                                                     \
  if (!jtest::PseudoTerminal::supported()) GTEST_SKIP() << "no pseudo-terminals on this system"

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each pass starts a fresh program in its own folder, polls it once through the link and then ends
// it with one of the two signals. The numbers fit together: two stations answer with one 47-byte
// record each, so 94 bytes are awaited, compared and found again in the closing summary.
TEST(JSimTrackerProgram, ServesOnALinkAndStopsCleanlyOnEachStopRequest) {
  REQUIRE_PTY();
  for (const bool sigint : {true, false}) {
    SCOPED_TRACE(sigint ? "SIGINT" : "SIGTERM");
    jtest::TemporaryFolder folder("jsimtracker");
    const std::string link = folder.path("tracker-tty");
    // The fixed seed lets the test work out the same records itself; --for ends the program even
    // if the test gives up before stopping it.
    jtest::ChildProcess program(JSIMTRACKER_BINARY, {"--link", link, "--seed", "9", "--stations", "2", "--for", "30"});
    ASSERT_TRUE(program.started()) << program.startError();
    // The path (stdout) and the status line (stderr) come through two pipes: wait for both.
    ASSERT_TRUE(jtest::eventually(
        [&] { return program.err().find("stop with Ctrl-C") != std::string::npos && program.out().find('\n') != std::string::npos; },
        10s))
        << program.err();
    const std::string slave = firstLine(program.out());
    EXPECT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), slave);

    JSerialPort port(JString(link.c_str()), JSerialSettings{});
    port.open();
    ASSERT_EQ(port.write("P\r\n", 3, 1000), 3);
    std::string got;
    char buffer[256];
    // The records may arrive in pieces, so reads are joined until 94 bytes are there or five
    // seconds have passed.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (got.size() < 94 && std::chrono::steady_clock::now() < deadline) got.append(buffer, port.read(buffer, 256, 100));
    const simtracker::Motion motion(9);
    EXPECT_EQ(got, simtracker::formatRecord(1, motion.at(1, 0)) + simtracker::formatRecord(2, motion.at(2, 0)));
    port.close();

    ASSERT_TRUE(sigint ? program.interrupt() : program.requestStop());
    EXPECT_EQ(program.wait(10s), 0) << program.err();
    // The summary is written after the tracker has stopped, so it is looked for once the program
    // has exited; the 3 bytes are P, CR and LF.
    EXPECT_NE(program.err().find("3 command bytes taken, 94 bytes sent"), std::string::npos) << program.err();
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link outlived the program";
  }
}

TEST(JSimTrackerProgram, BadOptionsAreRefusedWithWhatIsAllowed) {
  jtest::TemporaryFolder folder("jsimtracker");
  const std::string plainFile = folder.write("taken", "x");
  const struct {
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
      {{"--baud", "14400"}, "standard rate"},
      {{"--stations", "5"}, "stations"},
      {{"--link", plainFile}, "no symlink"},
      {{"--device", folder.path("ttyUSB9")}, "plugged in"},
      {{"--device", "/dev/null", "--link", folder.path("x")}, "excludes"},
  };
  for (const auto& c : cases) {
    const jtest::ProgramResult result = jtest::runProgram(JSIMTRACKER_BINARY, c.arguments, 20s);
    EXPECT_NE(result.exitCode, 0) << c.says;
    // Both streams are searched, so it does not matter which one a refusal is printed on.
    EXPECT_NE((result.out + result.err).find(c.says), std::string::npos) << result.out << result.err;
  }
}

TEST(JSimTrackerProgram, PlaysTheTrackerOnASerialLineGivenWithDevice) {
  REQUIRE_PTY();
  // The slave of a pseudo-terminal is a tty as /dev/ttyS1 is; the test is the other adapter.
  jtest::PseudoTerminal line;
  // No --stations here, and a single record is expected; the rate is read back from the terminal
  // below, which shows that --baud reached the device.
  jtest::ChildProcess program(JSIMTRACKER_BINARY, {"--device", line.slavePath(), "--baud", "9600", "--seed", "2", "--for", "30"});
  ASSERT_TRUE(jtest::eventually([&] { return program.err().find("stop with Ctrl-C") != std::string::npos; }, 10s))
      << program.err();
  EXPECT_EQ(program.out(), "") << "no pseudo-terminal of its own to name";
  EXPECT_EQ(line.settings().inputBaud, 9600);
  // The command needs no CR LF: P alone brings a record.
  ASSERT_TRUE(line.write("P"));
  EXPECT_EQ(line.read(47), simtracker::formatRecord(1, simtracker::Motion(2).at(1, 0)));
  ASSERT_TRUE(program.requestStop());
  EXPECT_EQ(program.wait(10s), 0) << program.err();
}

TEST(JSimTrackerProgram, ForEndsTheProgramByItself) {
  REQUIRE_PTY();
  // No signal is sent: the time limit alone must lead to the same exit code 0, and a fraction of a
  // second is accepted.
  const jtest::ProgramResult result = jtest::runProgram(JSIMTRACKER_BINARY, {"--for", "0.2"}, 20s);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(firstLine(result.out).rfind("/dev/pts/", 0), 0u) << result.out;
}

}  // namespace
