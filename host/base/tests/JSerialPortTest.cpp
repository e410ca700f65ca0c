// JSerialPort on pseudo-terminals the tests make: the settings reach the line, bytes pass
// exactly both ways, a blocked read ends at once on close, a far end that goes away is reported,
// and a port that cannot be opened says why and what to do.
#include "JSerialPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "PseudoTerminal.h"
#include "TemporaryFolder.h"
#include "JTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Parity = JSerialSettings::Parity;
using Flow = JSerialSettings::Flow;

#define REQUIRE_PTY()                                                                     \
  if (!jtest::PseudoTerminal::supported()) GTEST_SKIP() << "no pseudo-terminals on this system"

// Opens the slave of `pty` with `settings`; fails the test with the message when it cannot.
JSerialPort openedPort(const jtest::PseudoTerminal& pty, const JSerialSettings& settings = {}) {
  JSerialPort port(JString(pty.slavePath().c_str()), settings);
  try {
    port.open();
  } catch (JException* e) {
    ADD_FAILURE() << e->message();
    delete e;
  }
  return port;
}

// The message of what `call` throws, "" when it throws nothing.
template <class Call>
std::string thrownMessage(Call call) {
  try {
    call();
  } catch (JException* e) {
    std::string message = e->message();
    delete e;
    return message;
  }
  return "";
}

std::string everyByteValue() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// Reads from `port` until `count` bytes came or 5 s passed.
std::string readAll(JSerialPort& port, std::size_t count) {
  std::string got;
  char buffer[4096];
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (got.size() < count && Clock::now() < deadline) {
    const int n = port.read(buffer, sizeof buffer, 100);
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// A Linux pseudo-terminal keeps the speed, the stop bits, the flow control and the raw mode it
// is given, but always shows 8 data bits without parity: those two are covered by the termios
// translation's own test.
TEST(JSerialPort, SettingsReachTheLineAsTheFarEndSeesThem) {
  REQUIRE_PTY();
  const JSerialSettings cases[] = {
      {115200, 8, Parity::none, 1, Flow::none}, {9600, 7, Parity::even, 2, Flow::none},
      {1200, 8, Parity::odd, 1, Flow::rtsCts},  {921600, 8, Parity::none, 2, Flow::xonXoff},
      {230400, 7, Parity::odd, 1, Flow::none},  {57600, 8, Parity::even, 1, Flow::rtsCts},
  };
  for (const JSerialSettings& settings : cases) {
    SCOPED_TRACE(settings.text());
    jtest::PseudoTerminal pty;
    JSerialPort port = openedPort(pty, settings);
    const jtest::LineSettingsSeen seen = pty.settings();
    EXPECT_EQ(seen.inputBaud, settings.baud);
    EXPECT_EQ(seen.outputBaud, settings.baud);
    EXPECT_EQ(seen.stopBits, settings.stopBits);
    EXPECT_EQ(seen.rtsCts, settings.flow == Flow::rtsCts);
    EXPECT_EQ(seen.xonXoff, settings.flow == Flow::xonXoff);
    EXPECT_TRUE(seen.raw);
  }
}

TEST(JSerialPort, EveryByteValuePassesUnchangedBothWays) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  JSerialPort port = openedPort(pty);
  // CR, LF, zero, 0xFF, the control characters a cooked line would eat: all of them, twice.
  const std::string bytes = everyByteValue() + "\r\n\n\r" + everyByteValue();
  ASSERT_TRUE(pty.write(bytes));
  EXPECT_EQ(readAll(port, bytes.size()), bytes);
  EXPECT_EQ(port.write(bytes.data(), static_cast<int>(bytes.size()), 5000), static_cast<int>(bytes.size()));
  EXPECT_EQ(pty.read(bytes.size()), bytes);
}

TEST(JSerialPort, CloseEndsABlockedReadAtOnceAndReleasesTheDevice) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  JSerialPort port = openedPort(pty);
  std::promise<void> entered;
  auto reader = std::async(std::launch::async, [&] {
    char byte;
    entered.set_value();
    return thrownMessage([&] { port.read(&byte, 1, -1); });
  });
  entered.get_future().wait();
  // The reader is inside its wait once no byte has come for a while; a close before the wait
  // must end it just the same, so the test holds either way.
  ASSERT_EQ(reader.wait_for(milliseconds(20)), std::future_status::timeout);
  const auto start = Clock::now();
  port.close();
  const auto closeTook = Clock::now() - start;
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_NE(reader.get().find("closed"), std::string::npos);
  EXPECT_LT(closeTook, milliseconds(50)) << "close waited for the blocked read";
  // The device is free again at once.
  JSerialPort again = openedPort(pty);
  EXPECT_TRUE(again.isOpen());
}

TEST(JSerialPort, AFarEndThatClosesEndsTheReadAsGone) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  JSerialPort port = openedPort(pty);
  auto reader = std::async(std::launch::async, [&] {
    char byte;
    return thrownMessage([&] { port.read(&byte, 1, 10000); });
  });
  pty.closeFarEnd();
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_NE(reader.get().find("went away"), std::string::npos);
}

TEST(JSerialPort, AReadWithATimeOutAnswersZeroWhenNothingComes) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  JSerialPort port = openedPort(pty);
  char byte;
  EXPECT_EQ(port.read(&byte, 1, 30), 0);
}

// A read that does not wait (the host thread's, once its watch saw bytes) gets what is there,
// nothing when nothing is, and still sees a far end that has gone.
TEST(JSerialPort, AReadThatDoesNotWaitTakesWhatIsThereAndSeesAFarEndGone) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  JSerialPort port = openedPort(pty);
  char buffer[64];
  EXPECT_EQ(port.read(buffer, sizeof buffer, 0), 0);
  ASSERT_TRUE(pty.write("record"));
  std::string got;
  for (const auto deadline = Clock::now() + std::chrono::seconds(5); got.size() < 6 && Clock::now() < deadline;) {
    got.append(buffer, static_cast<std::size_t>(port.read(buffer, sizeof buffer, 0)));
  }
  EXPECT_EQ(got, "record");
  EXPECT_EQ(port.read(buffer, sizeof buffer, 0), 0);
  pty.closeFarEnd();
  std::string gone;
  for (const auto deadline = Clock::now() + std::chrono::seconds(5); gone.empty() && Clock::now() < deadline;) {
    gone = thrownMessage([&] { port.read(buffer, sizeof buffer, 0); });
  }
  EXPECT_NE(gone.find("went away"), std::string::npos) << gone;
}

TEST(JSerialPort, AWriteTheLineDoesNotTakeEndsWithItsTimeOut) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;  // nobody reads the far end: the line fills up
  JSerialPort port = openedPort(pty);
  const std::string block(1 << 20, 'x');
  const int sent = port.write(block.data(), static_cast<int>(block.size()), 100);
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, static_cast<int>(block.size()));
}

TEST(JSerialPort, ASecondOpenOfAPortInUseFailsAndSaysSo) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  JSerialPort first = openedPort(pty);
  JSerialPort second(JString(pty.slavePath().c_str()), JSerialSettings{});
  const std::string message = thrownMessage([&] { second.open(); });
  EXPECT_NE(message.find("in use"), std::string::npos) << message;
  EXPECT_FALSE(second.isOpen());
}

TEST(JSerialPort, PortsThatCannotBeOpenedGiveTheReasonAndTheFix) {
  REQUIRE_PTY();
  jtest::TemporaryFolder folder("serial");
  const std::string plainFile = folder.write("not-a-tty", "x");
  struct Case {
    std::string path;
    JSerialSettings settings;
    std::string says;
  };
  jtest::PseudoTerminal pty;
  const Case cases[] = {
      {folder.path("ttyUSB9"), {}, "plugged in"},
      {plainFile, {}, "not a serial line"},
      {pty.slavePath(), {14400, 8, Parity::none, 1, Flow::none}, "is not a standard rate; the nearest are 9600 and 19200"},
      {pty.slavePath(), {9600, 6, Parity::none, 1, Flow::none}, "7 or 8"},
      {"", {}, "set the port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    JSerialPort port(JString(c.path.c_str()), c.settings);
    const std::string message = thrownMessage([&] { port.open(); });
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_FALSE(port.isOpen());
  }
}

TEST(JSerialPort, APortTheUserMayNotOpenNamesTheDialoutGroup) {
  REQUIRE_PTY();
  jtest::TemporaryFolder folder("serial");
  const std::string path = folder.write("locked", "");
  std::filesystem::permissions(path, std::filesystem::perms::none);
  if (std::ifstream(path).is_open()) GTEST_SKIP() << "this user opens files without permission (root)";
  JSerialPort port(JString(path.c_str()), JSerialSettings{});
  const std::string message = thrownMessage([&] { port.open(); });
  EXPECT_NE(message.find("dialout"), std::string::npos) << message;
}

TEST(JSerialPort, APseudoTerminalMasterCarriesBytesToItsSlave) {
  REQUIRE_PTY();
  JString slave;
  JSerialPort master = JSerialPort::pseudoTerminal(&slave);
  JSerialPort device(slave, JSerialSettings{});
  device.open();
  const std::string bytes = everyByteValue();
  ASSERT_EQ(master.write(bytes.data(), static_cast<int>(bytes.size()), 5000), static_cast<int>(bytes.size()));
  EXPECT_EQ(readAll(device, bytes.size()), bytes);
  ASSERT_EQ(device.write("P\r\n", 3, 5000), 3);
  EXPECT_EQ(readAll(master, 3), "P\r\n");
}

TEST(JSerialSettings, TextsAndProblems) {
  JSerialSettings s;
  EXPECT_EQ(s.text(), "115200 8N1");
  EXPECT_EQ(s.problem(), "");
  s = {9600, 7, Parity::even, 2, Flow::rtsCts};
  EXPECT_EQ(s.text(), "9600 7E2 rts/cts");
  Parity parity = Parity::none;
  EXPECT_TRUE(JSerialSettings::parseParity("Odd", &parity));
  EXPECT_EQ(parity, Parity::odd);
  EXPECT_FALSE(JSerialSettings::parseParity("mark", &parity));
  EXPECT_EQ(parity, Parity::odd);
  Flow flow = Flow::none;
  EXPECT_TRUE(JSerialSettings::parseFlow("XON/XOFF", &flow));
  EXPECT_EQ(flow, Flow::xonXoff);
  EXPECT_FALSE(JSerialSettings::parseFlow("dtr", &flow));
  EXPECT_FALSE(JSerialSettings::isStandardBaud(14400));
  EXPECT_TRUE(JSerialSettings::isStandardBaud(1200));
  EXPECT_TRUE(JSerialSettings::isStandardBaud(921600));
}

}  // namespace
