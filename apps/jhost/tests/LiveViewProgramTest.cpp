// jhost run --view as a user gives it: the page's address on stderr, and clear refusals. A build
// without the live view (no cpp-httplib) says so for any address; those cases are then skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "JTestSupport.h"
#include "LiveView.h"
#include "TemporaryFolder.h"

using namespace jhost;

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Runs the real jhost program as a child process and judges it by its exit code and the text on
// stderr. The helper here runs an example graph for 0.3 s with a given --view value; the fixture
// uses it as a probe before each of its tests, and skips the test when the build reports that it
// has no live view. The edit command is started directly, once as a long-lived child that holds a
// port while two further runs ask for it. The address parsing test at the end calls the parser
// in-process and is outside the fixture, so the probe never skips it.
jtest::ProgramResult runWithView(const std::string& where) {
  return jtest::runProgram(JHOST_PROGRAM,
                           {"run", std::string(JHOST_SOURCE_DIR) + "/examples/helpers.json", "--for", "0.3",
                            "--view", where, "--plugins", JHOST_PLUGIN_FOLDER},
                           std::chrono::seconds(20));
}

class LiveViewProgramTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running. Port 0 leaves the choice of a free port to
  // the system, so the probe cannot collide with a port in use. Only the one message leads to a
  // skip: a probe that fails for another reason lets the test run and report it.
  void SetUp() override {
    const jtest::ProgramResult probe = runWithView("127.0.0.1:0");
    if (probe.err.find("this build has no live view") != std::string::npos) {
      GTEST_SKIP() << "this build has no live view: " << probe.err;
    }
  }
};

TEST_F(LiveViewProgramTest, SaysWhereThePageIs) {
  const jtest::ProgramResult run = runWithView("127.0.0.1:0");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // MatchesRegex has to cover the whole text, so the groups at both ends take up whatever lines
  // surround the address. The port must begin with 1 to 9: the 0 that was asked for may not be
  // printed back.
  EXPECT_THAT(run.err,
              MatchesRegex("(.|\n)*jhost: view at http://127\\.0\\.0\\.1:[1-9][0-9]*/\\?token=[0-9a-f]{32}\n(.|\n)*"));
}

TEST_F(LiveViewProgramTest, RefusesAPortInUseInsteadOfSharingIt) {
  // The port is taken first by an editor of its own, which binds as every view does: a second
  // view or editor must be refused, not share the port with it.
  jtest::TemporaryFolder folder("jhost-edit-port");
  // The 30 seconds only bound the editor's life should the test end early; normally the interrupt
  // below ends it.
  jtest::ChildProcess first(JHOST_PROGRAM, {"edit", folder.path("first.json"), "--for", "30", "--plugins", JHOST_PLUGIN_FOLDER});
  ASSERT_TRUE(first.started()) << first.startError();
  std::smatch found;
  std::string printed;
  const std::regex address("editor at http://127\\.0\\.0\\.1:([0-9]+)/");
  // The match results point into the searched string, so both live outside the lambda, and the
  // string stays untouched until the port is copied out of it.
  ASSERT_TRUE(jtest::eventually([&] {
    printed = first.err();
    return std::regex_search(printed, found, address);
  }, std::chrono::seconds(20))) << printed;
  const std::string port = found[1];

  const jtest::ProgramResult run = runWithView("127.0.0.1:" + port);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("jhost: port " + port + " is in use")) << run.err;
  const jtest::ProgramResult edit = jtest::runProgram(
      JHOST_PROGRAM, {"edit", folder.path("second.json"), "--for", "0.3", "--view", port, "--plugins", JHOST_PLUGIN_FOLDER},
      std::chrono::seconds(20));
  EXPECT_EQ(edit.exitCode, 1) << edit.err;
  EXPECT_THAT(edit.err, HasSubstr("jhost: port " + port + " is in use")) << edit.err;

  ASSERT_TRUE(first.interrupt());
  EXPECT_EQ(first.wait(std::chrono::seconds(20)), 0) << "Ctrl-C ends the editor with 0: " << first.err();
}

TEST_F(LiveViewProgramTest, EditsANewGraphWhereItIsToBeSavedAndEndsWhenTheTimeIsUp) {
  jtest::TemporaryFolder folder("jhost-edit-new");
  const jtest::ProgramResult edit = jtest::runProgram(
      JHOST_PROGRAM, {"edit", folder.path("new.json"), "--for", "0.3", "--plugins", JHOST_PLUGIN_FOLDER},
      std::chrono::seconds(20));
  EXPECT_EQ(edit.exitCode, 0) << edit.err;
  EXPECT_THAT(edit.err, MatchesRegex("(.|\n)*jhost: editor at http://127\\.0\\.0\\.1:[1-9][0-9]*/\\?token=[0-9a-f]{32}  "
                                     "\\(a new graph: saved as new\\.json on the first save\\)\n(.|\n)*"));
  EXPECT_THAT(edit.err, HasSubstr("0 modules"));
  EXPECT_FALSE(std::filesystem::exists(folder.path("new.json"))) << "nothing is written before a save";

  // A file whose folder is missing is refused at the start with 1, not at the first save.
  const jtest::ProgramResult outside = jtest::runProgram(
      JHOST_PROGRAM, {"edit", folder.path("no/such/folder/g.json"), "--for", "0.3", "--plugins", JHOST_PLUGIN_FOLDER},
      std::chrono::seconds(20));
  EXPECT_EQ(outside.exitCode, 1);
  EXPECT_THAT(outside.err, HasSubstr("does not exist"));
}

TEST_F(LiveViewProgramTest, RefusesAnAddressItCannotServe) {
  struct Case {
    std::string where, says;
  };
  // The first three fail on their text alone: a port that is no number, one above 65535, and an
  // empty address. The last is well formed but lies in a range reserved for documentation, so it
  // is refused only when jhost tries to serve there.
  const std::vector<Case> cases = {
      {"http://x", "is not PORT or ADDRESS:PORT"},
      {"80000", "beyond 65535"},
      {":4800", "is not PORT or ADDRESS:PORT"},
      {"203.0.113.9:0", "cannot serve on 203.0.113.9:0"},
  };
  for (const Case& c : cases) {
    const jtest::ProgramResult run = runWithView(c.where);
    EXPECT_EQ(run.exitCode, 1) << c.where << ": " << run.err;
    EXPECT_THAT(run.err, HasSubstr("jhost: --view: ")) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.says)) << run.err;
  }
}

TEST(LiveViewAddressTest, ReadsPortOrAddressAndPort) {
  struct Case {
    std::string where, address;
    int port;
  };
  // The brackets keep the colons of an IPv6 address apart from the one before the port, and are
  // not part of the result. 65535 is the highest port there is.
  for (const Case& c : std::vector<Case>{{"4800", "127.0.0.1", 4800},
                                          {"0.0.0.0:4800", "0.0.0.0", 4800},
                                          {"[::1]:0", "::1", 0},
                                          {"localhost:65535", "localhost", 65535}}) {
    std::string address;
    // Starts at a value no case expects, so the 0 of "[::1]:0" must have been written by the
    // parser.
    int port = -1;
    parseViewAddress(c.where, &address, &port);
    EXPECT_EQ(address, c.address) << c.where;
    EXPECT_EQ(port, c.port) << c.where;
  }
}

}  // namespace
