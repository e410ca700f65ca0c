// jhost run --status: the socket client's state lines against a real jnetpeer on loopback, in
// the order the connection went through them; the periodic lines with the modules' own counts;
// and the end-of-run warning for a needed input that nothing reached.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "GraphFile.h"
#include "NetPeer.h"
#include "PluginLoader.h"
#include "RunMonitor.h"
#include "Runtime.h"
#include "TemporaryFolder.h"
#include "JTestSupport.h"
#include "StatusLines.h"

using namespace jhost;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using std::chrono::milliseconds;

// Checks the status lines in two ways: in-process, with a Runtime watched by a RunMonitor and a
// StatusLines writing into a locked list, and once through the jhost program. The in-process tests
// load a graph, attach the monitor as observer, start the status lines and then send values from
// test sources. State lines arrive through the writer as the client changes state, while the rate
// lines are returned by periodLines, which the tests call themselves with a length of their
// choosing. This function must run before such a graph is loaded, since it makes the module
// classes known.
void loadPluginsOnce() {
  // The initializer of a local static runs on the first call only, so the plug-ins are loaded and
  // the test modules registered once per process, however many tests ask.
  static const bool loaded = [] {
    PluginLoader::loadFolder(JHOST_PLUGIN_FOLDER, nullptr);
    jtest::registerTestModules();
    return true;
  }();
  (void)loaded;
}

// The lines written so far, safe to read while the status lines are written.
class Lines {
 public:
  // The returned function holds a pointer to this object, so the list must outlive the status
  // lines that write to it. The tests declare it first, and it is therefore destroyed after them.
  StatusLines::Writer writer() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    };
  }
  // Returns a copy made under the lock, so the caller can go through it while more lines arrive.
  std::vector<std::string> all() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Counts lines equal to the whole text, not lines that contain it. The lock is taken inside
  // all(); holding it here as well would deadlock, as the mutex is not recursive.
  std::size_t count(const std::string& text) const {
    std::size_t n = 0;
    for (const std::string& line : all()) n += line == text;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A switch "on" feeding the client's enable, a source "data" feeding its first channel, and the
// client pointed at 127.0.0.1:`port`.
std::string clientGraph(int port) {
  // The G delimiter is needed because "net.enable(logical)" holds a parenthesis followed by a
  // quote, which would end a plain raw string.
  return R"G({"format": "jhost-graph", "version": 1, "modules": [
      {"name": "on", "class": "JTestSourceObj"},
      {"name": "data", "class": "JTestSourceObj", "content": {"types": "3"}},
      {"name": "net", "class": "JNetClientObj",
       "content": {"address": "127.0.0.1", "port": )G" +
         std::to_string(port) + R"G(, "N": 1}}],
    "links": [{"from": "on.0", "to": "net.enable(logical)"}, {"from": "data.0", "to": "net.in-0"}]})G";
}

// Port 0 takes a free port, which start() returns; a given number lets a new peer come back where
// the old one was. With echo on, messages sent by the client also come back to it.
jnetpeer::PeerOptions peerOn(int port) {
  jnetpeer::PeerOptions options;
  options.port = port;
  options.channels = 1;
  options.echo = true;
  return options;
}

TEST(StatusLinesTest, ClientStateLinesFollowConnectLossAndReconnect) {
  loadPluginsOnce();
  auto peer = std::make_unique<jnetpeer::NetPeer>(peerOn(0));
  const int port = peer->start();
  const std::string address = "127.0.0.1:" + std::to_string(port);

  Runtime runtime;
  GraphFile::loadText(clientGraph(port), "status.json", runtime);
  RunMonitor monitor(runtime);
  Lines lines;
  // With 0 as the period no rate lines reach the writer, so the exact list at the end of the test
  // holds state lines alone.
  StatusLines status(monitor, lines.writer(), milliseconds(0));
  runtime.setObserver(&monitor);
  status.start();
  auto& data = dynamic_cast<JTestSourceObj&>(*runtime.find("data"));

  data.sendBytes(0, "early");  // not connected yet: dropped
  // The 1 reaches the client's enable input, and only then does it begin to connect.
  dynamic_cast<JTestSourceObj&>(*runtime.find("on")).send(0, 1);
  ASSERT_TRUE(runtime.runUntil([&] { return lines.count("jhost: net: connected, channels 1") == 1; },
                               milliseconds(5000)));
  for (const char* text : {"one", "two", "three"}) data.sendBytes(0, text);
  // Waits for both counts: three received shows that the client's messages arrived, three sent
  // that the echoes left the peer.
  ASSERT_TRUE(runtime.runUntil([&] { return peer->counters().messagesReceived == 3 &&
                                            peer->counters().messagesSent == 3; },
                               milliseconds(5000)));
  // The echoes are delivered on the host thread: let them through before counting.
  runtime.runUntil([] { return false; }, milliseconds(50));
  const std::vector<std::string> period = status.periodLines(1.0);
  ASSERT_EQ(period.size(), 3u);
  // Over one second the client took in 5 values: the 1 on enable, "early" and the three messages.
  // The three echoes are its output. "early" counts as input and as dropped, but not as sent. The
  // client is third because the two sources before it were active too.
  EXPECT_THAT(period[2], HasSubstr("jhost: net: 5.0 in/s, 3.0 out/s; sent 3, received 3, dropped 1"));

  // The port must be free before the new peer can take it. The count of 2 below is the line from
  // the first connect plus the one written after the loss.
  peer->stop();  // the connection is lost
  ASSERT_TRUE(runtime.runUntil([&] { return lines.count("jhost: net: connecting to " + address) == 2; },
                               milliseconds(5000)));
  peer = std::make_unique<jnetpeer::NetPeer>(peerOn(port));
  peer->start();
  ASSERT_TRUE(runtime.runUntil([&] { return lines.count("jhost: net: connected, channels 1") == 2; },
                               milliseconds(5000)));
  runtime.find("net")->close();
  // The whole list is compared in order, so a repeated line, or an idle between the loss and the
  // second connect, would fail here.
  EXPECT_THAT(lines.all(),
              ElementsAre("jhost: net: idle", "jhost: net: connecting to " + address,
                          "jhost: net: connected, channels 1", "jhost: net: connecting to " + address,
                          "jhost: net: connected, channels 1", "jhost: net: idle"));
}

TEST(StatusLinesTest, PeriodLinesLeaveOutModulesThatDidNothing) {
  loadPluginsOnce();
  Runtime runtime;
  GraphFile::loadText(R"({"format": "jhost-graph", "version": 1, "modules": [
      {"name": "busy", "class": "JTestSourceObj"}, {"name": "sink", "class": "JTestSinkObj"},
      {"name": "idle", "class": "JTestSourceObj"}], "links": [{"from": "busy.0", "to": "sink.0"}]})",
                       "period.json", runtime);
  RunMonitor monitor(runtime);
  Lines lines;
  StatusLines status(monitor, lines.writer(), milliseconds(0));
  runtime.setObserver(&monitor);
  status.start();
  auto& busy = dynamic_cast<JTestSourceObj&>(*runtime.find("busy"));
  for (int i = 0; i < 4; ++i) busy.send(0, i);
  // Delivers what was sent, so that the sink's input is counted before the lines are asked for.
  runtime.runPending();
  // Four values over a period of 2 s give 2.0 a second, out of the source and into the sink. The
  // third module did nothing and has no line.
  EXPECT_THAT(status.periodLines(2.0),
              ElementsAre("jhost: busy: 0.0 in/s, 2.0 out/s", "jhost: sink: 2.0 in/s, 0.0 out/s"));
  // The rates cover only what happened since the previous call, so a second call without new
  // values finds nothing to tell.
  EXPECT_THAT(status.periodLines(1.0), ::testing::IsEmpty()) << "nothing since the last lines";
  EXPECT_THAT(lines.all(), ::testing::IsEmpty()) << "no module here has states";
}

TEST(StatusLinesTest, RunWarnsOfEachNeededInputThatNothingReached) {
  jtest::TemporaryFolder folder("jhost-status");
  // The client's enable is left unlinked; the tracker's data input is linked to a source that
  // never sends.
  const std::string graph = folder.write("unlinked.json", R"({"format": "jhost-graph", "version": 1,
    "modules": [{"name": "net", "class": "JNetClientObj"}, {"name": "tracker", "class": "JTrackerObj"},
                {"name": "quiet", "class": "JReplayerObj"}],
    "links": [{"from": "quiet.data", "to": "tracker.data"}]})");
  const jtest::ProgramResult run = jtest::runProgram(
      JHOST_PROGRAM, {"run", graph, "--for", "0.2", "--status", "--plugins", JHOST_PLUGIN_FOLDER},
      std::chrono::seconds(20));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The dot before the s stands for one digit: the run lasts 0.2 s, so the time printed at the
  // start is 0.0 or little more.
  EXPECT_THAT(run.err, ::testing::ContainsRegex("jhost: 0\\.. s net: idle\n"))
      << "--status writes the state at the start, with the run's time";
  EXPECT_THAT(run.err, HasSubstr("jhost: warning: net never received a value on input 0 \"enable(logical)\": "
                                 "link an output to it\n"));
  // The two warnings differ in their advice. An input without a link asks for one, while a linked
  // input that stayed empty points to the module feeding it.
  EXPECT_THAT(run.err, HasSubstr("jhost: warning: tracker never received a value on input 0 \"data\": "
                                 "nothing arrived on its link; check the module that feeds it\n"));
  EXPECT_EQ(run.err.find("warning: quiet"), std::string::npos) << "a module without needs gets no warning";
}

TEST(StatusLinesTest, AClientThatFindsNoPeerIsToldWhatToDoOnce) {
  loadPluginsOnce();
  // A port nobody listens on: one a peer took and gave back.
  int port = 0;
  {
    // The inner block ends the peer's life and frees its port, while the number stays in the outer
    // variable for the graph.
    jnetpeer::NetPeer probe(peerOn(0));
    port = probe.start();
  }
  Runtime runtime;
  GraphFile::loadText(clientGraph(port), "nopeer.json", runtime);
  RunMonitor monitor(runtime);
  Lines lines;
  StatusLines status(monitor, lines.writer(), milliseconds(0));
  runtime.setObserver(&monitor);
  status.start();
  dynamic_cast<JTestSourceObj&>(*runtime.find("on")).send(0, 1);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(runtime.runUntil([&] { return lines.count("jhost: net: connecting to " + address) == 1; },
                               milliseconds(5000)));
  const std::string hint = "jhost: net: no peer at " + address + ": start jnetpeer or check the port";
  // The client began to connect during this first period, so it has not yet been without a peer
  // for a full one. The second call gives the hint, and the third must not repeat it although the
  // client is still unconnected.
  EXPECT_THAT(status.periodLines(1.0), ::testing::Not(::testing::Contains(hint))) << "not before a whole period";
  EXPECT_THAT(status.periodLines(1.0), ::testing::Contains(hint));
  EXPECT_THAT(status.periodLines(1.0), ::testing::Not(::testing::Contains(hint))) << "told once";
  runtime.find("net")->close();
}

}  // namespace
