// examples/serial-tracker.json as a user runs it: jsimtracker --link ./tracker-tty beside it and
// jhost run in the same folder, with the example profile. The printers show decoded records and
// the serial port's state reaching 2; a device that stops and starts again is sent the start
// command again by the graph itself, and every record it sends arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

#include "ChildProcess.h"
#include "PseudoTerminal.h"
#include "TemporaryFolder.h"
#include "JTestSupport.h"

namespace {

using namespace std::chrono_literals;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The example's graph and profile in a folder of their own, which is the current folder while
// the object lives.
class ExampleFolder {
 public:
  ExampleFolder() : previous_(std::filesystem::current_path()) {
    const std::string examples = std::string(JHOST_SOURCE_DIR) + "/examples/";
    folder_.write("polhemus.profile", fileText(examples + "polhemus.profile"));
    folder_.write("serial-tracker.json", fileText(examples + "serial-tracker.json"));
    std::filesystem::current_path(folder_.folder());
  }
  ~ExampleFolder() { std::filesystem::current_path(previous_); }
  std::string path(const std::string& name) const { return folder_.path(name); }

 private:
  std::filesystem::path previous_;
  jtest::TemporaryFolder folder_{"serial-example"};
};

// Decoded records in the printers' output: each station's x is one line per record.
std::size_t recordsShown(const std::string& out) {
  std::size_t count = 0;
  for (const char* line : {"decoded records int-0 ", "decoded records int-6 "}) {
    for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++count;
  }
  return count;
}

// What jsimtracker's closing line says it took and sent.
struct DeviceSummary {
  std::uint64_t commandBytes = 0;
  std::uint64_t bytesSent = 0;
};

DeviceSummary summaryOf(const std::string& err) {
  std::smatch match;
  DeviceSummary summary;
  if (std::regex_search(err, match, std::regex("([0-9]+) command bytes taken, ([0-9]+) bytes sent"))) {
    summary.commandBytes = std::stoull(match[1]);
    summary.bytesSent = std::stoull(match[2]);
  }
  return summary;
}

// One record and its CR LF.
constexpr std::uint64_t kRecordBytes = 47;

TEST(SerialExample, DecodesRecordsOverARealTty) {
  if (!jtest::PseudoTerminal::supported()) GTEST_SKIP() << "no pseudo-terminals on this system";
  ExampleFolder folder;

  jtest::ChildProcess device(JSIMTRACKER_BINARY, {"--link", "./tracker-tty", "--stations", "2", "--for", "30"});
  ASSERT_TRUE(jtest::eventually([&] { return std::filesystem::is_symlink(folder.path("tracker-tty")); }, 10s))
      << device.err();
  const jtest::ProgramResult run = jtest::runProgram(JHOST_BINARY, {"run", "serial-tracker.json", "--for", "1"}, 30s);
  device.requestStop();
  EXPECT_EQ(device.wait(10s), 0) << device.err();

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("serial lamp int-0 2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("decoded records int-11 "), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("unexpected length"), std::string::npos) << run.err;
  // The recorder kept the raw bytes for the replayer.
  EXPECT_NE(run.err.find("recorded "), std::string::npos) << run.err;
  EXPECT_EQ(fileText(folder.path("tracker-session.jhrec")).rfind("JHREC 1\n", 0), 0u);
}

// A tracker that is switched off and on again (here: jsimtracker stopped and started on the
// same link) comes back without a person: the serial port's state drives the tracker's
// "continuous data enabled", so reopening the line sends the start command again. Whole records
// per write, so that a device stopping never leaves half a line for the next one to spoil.
TEST(SerialExample, ADeviceThatRestartsIsStartedAgainAndNothingIsLost) {
  if (!jtest::PseudoTerminal::supported()) GTEST_SKIP() << "no pseudo-terminals on this system";
  ExampleFolder folder;
  const std::vector<std::string> deviceArgs = {"--link", "./tracker-tty", "--stations", "2", "--rate", "10",
                                               "--chunk", "47"};
  auto deviceFor = [&](const std::string& seconds) {
    std::vector<std::string> args = deviceArgs;
    args.insert(args.end(), {"--for", seconds});
    return std::make_unique<jtest::ChildProcess>(JSIMTRACKER_BINARY, args);
  };
  auto linked = [&] { return std::filesystem::is_symlink(folder.path("tracker-tty")); };

  auto first = deviceFor("60");
  ASSERT_TRUE(jtest::eventually(linked, 10s)) << first->err();
  jtest::ChildProcess run(JHOST_BINARY, {"run", "serial-tracker.json", "--for", "60"});
  ASSERT_TRUE(jtest::eventually([&] { return recordsShown(run.out()) >= 10; }, 15s)) << run.err();

  ASSERT_TRUE(first->requestStop());
  ASSERT_EQ(first->wait(10s), 0) << first->err();
  const DeviceSummary before = summaryOf(first->err());
  ASSERT_TRUE(jtest::eventually([&] { return run.err().find("lost ") != std::string::npos; }, 10s)) << run.err();
  ASSERT_TRUE(jtest::eventually([&] { return !linked(); }, 10s));

  auto second = deviceFor("3");
  ASSERT_EQ(second->wait(20s), 0) << second->err();
  const DeviceSummary after = summaryOf(second->err());
  EXPECT_GT(after.commandBytes, 0u) << "the restarted device was never told to start: " << second->err();
  ASSERT_GT(after.bytesSent, 10 * kRecordBytes) << second->err();

  // Every whole record both devices sent is shown; one on its way as a device stops may go with it.
  const std::size_t sent = static_cast<std::size_t>(before.bytesSent / kRecordBytes + after.bytesSent / kRecordBytes);
  EXPECT_TRUE(jtest::eventually([&] { return recordsShown(run.out()) + 2 >= sent; }, 10s))
      << recordsShown(run.out()) << " records shown of " << sent << " sent\n" << run.err();
  ASSERT_TRUE(run.requestStop());
  EXPECT_EQ(run.wait(20s), 0) << run.err();
  EXPECT_NE(run.err().find("back: ./tracker-tty"), std::string::npos) << run.err();
  EXPECT_LE(recordsShown(run.out()), sent) << run.out();
  EXPECT_EQ(run.err().find("unexpected length"), std::string::npos) << run.err();
}

}  // namespace
