// jhost render and jhost check build a graph and start none of its modules: a graph with a
// recorder, a serial port, a socket client with its enable on, an OSC output and a printer fed
// at start-up, rendered and checked from another folder, leaves every file of its folder as it
// was, prints nothing of its modules on stdout, connects to nobody and opens no line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "JException.h"
#include "JInetAddress.h"
#include "JServerSocket.h"
#include "JSocket.h"
#include "PseudoTerminal.h"
#include "TemporaryCurrentFolder.h"
#include "TemporaryFolder.h"

namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The socket client takes ports 1024 to 5000 only, so the listener is bound inside that range.
std::unique_ptr<JServerSocket> listenInClientRange() {
  for (int port = 4100; port <= 5000; ++port) {
    try {
      return std::make_unique<JServerSocket>(JInetAddress(JString("127.0.0.1")), static_cast<unsigned short>(port));
    } catch (JException* e) {
      JException::adopt(e);
    }
  }
  return nullptr;
}

// Every file below `folder` by its relative path: its size, time of change and bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::ostringstream state;
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      state << entry.file_size() << " " << entry.last_write_time().time_since_epoch().count() << " " << in.rdbuf();
    } else {
      state << "(not a file)";
    }
    files[std::filesystem::relative(entry.path(), folder).string()] = state.str();
  }
  return files;
}

std::string graphText(const std::string& serialPort, int clientPort) {
  return R"json({"format": "jhost-graph", "version": 1,
  "modules": [
    {"name": "line", "class": "JSerialObj", "position": [40, 40],
     "content": {"port": ")json" + serialPort + R"json(", "baud": 1200}},
    {"name": "tracker", "class": "JTrackerObj", "position": [220, 40]},
    {"name": "tape", "class": "JRecorderObj", "position": [40, 200], "content": {"file": "session.jhrec"}},
    {"name": "on", "class": "JToggleObj", "position": [420, 0], "content": {"value": 1}},
    {"name": "net", "class": "JNetClientObj", "position": [420, 100],
     "content": {"address": "127.0.0.1", "port": )json" + std::to_string(clientPort) + R"json(, "N": 1}},
    {"name": "osc", "class": "JOscOutObj", "position": [420, 260], "content": {"port": 9000}},
    {"name": "show", "class": "JPrinterObj", "position": [220, 260], "content": {"integers": 1, "blocks": 0}}
  ],
  "links": [
    {"from": "tracker.command", "to": "line.write"},
    {"from": "line.data", "to": "tracker.data"},
    {"from": "line.data", "to": "tape.bytes"},
    {"from": "on.value", "to": "net.enable(logical)"},
    {"from": "on.value", "to": "show.int-0"},
    {"from": "tracker.datablock", "to": "net.in-0"},
    {"from": "tracker.datablock", "to": "osc.0"}
  ]}
)json";
}

TEST(UnstartedCommands, RenderAndCheckLeaveTheWorldAsItWas) {
  if (!jtest::PseudoTerminal::supported()) GTEST_SKIP() << "no pseudo-terminals on this system";
  jtest::PseudoTerminal device;
  const int baudBefore = device.settings().inputBaud;
  ASSERT_NE(baudBefore, 1200) << "the far end must start at another rate than the graph asks";
  const std::unique_ptr<JServerSocket> listener = listenInClientRange();
  ASSERT_NE(listener, nullptr) << "no free port from 4100 to 5000";

  jtest::TemporaryFolder graphFolder("unstarted-graph");
  const std::string graph = graphFolder.write("g.json", graphText(device.slavePath(), listener->localPort()));
  graphFolder.write("polhemus.profile", "C\r\nc\r\nP\r\n");
  graphFolder.write("session.jhrec", "JHREC 1\nan earlier session, to be kept as it is");
  const auto before = snapshot(graphFolder.folder());

  // Started from another folder, with the picture named from there.
  jtest::TemporaryCurrentFolder elsewhere("unstarted-cwd");
  struct Case {
    std::vector<std::string> args;
    std::string expectedOut;
  };
  const std::vector<Case> cases = {
      {{"render", graph, "-o", "canvas.svg"}, ""},
      {{"render", graph, "-o", "canvas.png"}, ""},
      // The verdict is check's one line of output; no module adds to it.
      {{"check", graph}, graph + ": 7 modules, 7 links, ready to run\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--plugins", JHOST_PLUGIN_FOLDER});
    const jtest::ProgramResult result = jtest::runProgram(JHOST_PROGRAM, args, 20s);
    if (result.err.find("built without cairo") != std::string::npos) continue;
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, c.expectedOut);
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr("recorded"))) << "the recorder started";
  }

  EXPECT_EQ(snapshot(graphFolder.folder()), before) << "a file of the graph's folder changed";
  for (const auto& entry : std::filesystem::directory_iterator(elsewhere.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "canvas.svg" || name == "canvas.png") << "left behind in the current folder: " << name;
  }
  JSocket connected;
  EXPECT_FALSE(listener->accept(connected, 200)) << "the socket client connected";
  // The serial module sets its rate whenever it opens the line.
  EXPECT_EQ(device.settings().inputBaud, baudBefore) << "the serial line was opened";
}

}  // namespace
