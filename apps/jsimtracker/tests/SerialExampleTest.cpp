// examples/serial-tracker.json as a user runs it: jsimtracker --link ./tracker-tty beside it and
// jhost run in the same folder, with the example profile. The printers show decoded records and
// the serial port's state reaching 2.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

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

TEST(SerialExample, DecodesRecordsOverARealTty) {
  if (!jtest::PseudoTerminal::supported()) GTEST_SKIP() << "no pseudo-terminals on this system";
  jtest::TemporaryFolder folder("serial-example");
  const std::string examples = std::string(JHOST_SOURCE_DIR) + "/examples/";
  folder.write("polhemus.profile", fileText(examples + "polhemus.profile"));
  folder.write("serial-tracker.json", fileText(examples + "serial-tracker.json"));
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.folder());

  jtest::ChildProcess device(JSIMTRACKER_BINARY, {"--link", "./tracker-tty", "--stations", "2", "--for", "30"});
  ASSERT_TRUE(jtest::eventually([&] { return std::filesystem::is_symlink(folder.path("tracker-tty")); }, 10s))
      << device.err();
  const jtest::ProgramResult run = jtest::runProgram(JHOST_BINARY, {"run", "serial-tracker.json", "--for", "1"}, 30s);
  std::filesystem::current_path(previous);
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

}  // namespace
