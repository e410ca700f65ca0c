// How `jhost run` ends: a graph whose modules failed to start is not run unless asked, and the
// deliveries queued when a run ends are made before the modules close, or counted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "JTestSupport.h"
#include "NetPeer.h"
#include "TemporaryFolder.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs jhost on small graphs written to a temporary folder and checks how the run ends, from its
// exit code and stderr. The first test gives it a module whose startup throws, without and with
// --keep-going. The second connects a socket client to a peer inside the test, sends numbered
// messages to a slow sink and stops jhost while they are queued; the sink's debug lines plus the
// count of deliveries not made must add up to what was sent. This deadline bounds the single
// waits, so a hang becomes a failure.
constexpr auto kDeadline = std::chrono::seconds(20);
const std::string kPlugins = JHOST_PLUGIN_FOLDER;
// A second plug-in folder with the failing module and the slow sink. The graphs mix these with
// shipped classes, so the runs name both folders.
const std::string kRunModules = JHOST_RUN_TEST_MODULES;

// Counts matches that do not overlap; a default-made iterator marks the end. The expression needs
// a name because the iterators keep a pointer to it.
std::size_t countMatches(const std::string& text, const std::string& pattern) {
  const std::regex expression(pattern);
  return static_cast<std::size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), expression), std::sregex_iterator()));
}

// One module fails and one starts: a single failure is enough to refuse the graph, and
// --keep-going still has something to run.
const char* const kFailingGraph = R"({"format": "jhost-graph", "version": 1, "modules": [
  {"name": "broken", "class": "JFailingStartObj"},
  {"name": "fine", "class": "JToggleObj", "content": {"value": 1}}]})";

TEST(RunEnding, AModuleThatFailedToStartEndsTheRunWithOneUnlessAskedToGoOn) {
  jtest::TemporaryFolder files("run-ending");
  const std::string graph = files.write("broken.json", kFailingGraph);
  const jtest::ProgramResult refused =
      jtest::runProgram(JHOST_PROGRAM, {"run", graph, "--for", "5", "--plugins", kPlugins, "--plugins", kRunModules}, kDeadline);
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_THAT(refused.err, HasSubstr("[broken] startup failed: no thread could be made for it\n"));
  EXPECT_THAT(refused.err, HasSubstr("jhost: 1 module failed to start (the lines above say why), so the graph was not "
                                     "run; --keep-going runs it all the same\n"));
  // The summary of deliveries is written for a graph that ran, so its absence shows that this one
  // did not.
  EXPECT_THAT(refused.err, Not(HasSubstr("deliveries in")));

  const jtest::ProgramResult kept = jtest::runProgram(
      JHOST_PROGRAM, {"run", graph, "--for", "0.2", "--keep-going", "--plugins", kPlugins, "--plugins", kRunModules},
      kDeadline);
  EXPECT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_THAT(kept.err, HasSubstr("[broken] startup failed: no thread could be made for it\n"));
  EXPECT_THAT(kept.err, HasSubstr(" deliveries in "));
}

// The peer's messages reach a consumer slower than they come: when the run is asked to stop
// right after the last one was acknowledged, most of them are still queued.
struct EndingCase {
  const char* name;
  int messages;
  int pauseMs;    // the consumer's time per message
  bool allMade;   // within the bound of one second
};

// The first case needs 10 x 20 = 200 ms, well within the second. The other needs 40 x 60 = 2400
// ms, so about 16 messages fit into the bound and the rest must be counted.
const EndingCase kEndings[] = {
    {"QueuedWorkWithinTheBoundIsAllDelivered", 10, 20, true},
    {"WorkBeyondTheBoundIsCountedAsNotMade", 40, 60, false},
};

// GoogleTest finds this by the argument's type and shows the case's name in place of its raw
// bytes.
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class RunEndingDrain : public ::testing::TestWithParam<EndingCase> {};

TEST_P(RunEndingDrain, EveryAcknowledgedMessageIsDeliveredOrCounted) {
#ifdef _WIN32
  GTEST_SKIP() << "no console to send Ctrl-Break through";
#endif
  const EndingCase& c = GetParam();
  jnetpeer::PeerOptions options;
  options.port = 0;
  options.channels = 1;
  jnetpeer::NetPeer peer(options);
  const int port = peer.start();

  jtest::TemporaryFolder files("run-ending");
  // The toggle's 1 switches the client on, so it connects by itself. The last part of the text
  // needs the json delimiter because "net.enable(logical)" holds a parenthesis followed by a
  // quote, which would end a plain raw string.
  const std::string graph = files.write(
      "net.json", R"({"format": "jhost-graph", "version": 1, "modules": [
        {"name": "enable", "class": "JToggleObj", "content": {"value": 1}},
        {"name": "net", "class": "JNetClientObj", "content": {"address": "127.0.0.1", "port": )" +
                      std::to_string(port) + R"(, "N": 1}},
        {"name": "sink", "class": "JSlowSinkObj", "content": {"pause": )" + std::to_string(c.pauseMs) + R"json(}}],
      "links": [{"from": "enable.value", "to": "net.enable(logical)"}, {"from": "net.0", "to": "sink.0"}]})json");
  jtest::ChildProcess jhost(JHOST_PROGRAM, {"run", graph, "--plugins", kPlugins, "--plugins", kRunModules});
  ASSERT_TRUE(jhost.started()) << jhost.startError();
  // Without this wait the list of clients could still be empty when its front is taken.
  ASSERT_TRUE(peer.waitForClients(1, kDeadline)) << jhost.err();
  const int client = peer.clients().front();
  for (int i = 0; i < c.messages; ++i) {
    ASSERT_EQ(peer.send(client, 1, "m" + std::to_string(i)), jnetpeer::SendResult::queued);
  }
  // From here on the messages are jhost's to account for. A stop before the acknowledgement could
  // leave some that never reached it, and the sum below would not hold.
  ASSERT_TRUE(peer.waitUntilAcknowledged(client, kDeadline)) << jhost.err();
  ASSERT_TRUE(jhost.requestStop());
  ASSERT_EQ(jhost.wait(kDeadline), 0) << jhost.err();

  const std::string err = jhost.err();
  const std::size_t made = countMatches(err, R"(\[sink\] got m[0-9]+\n)");
  std::smatch notMade;
  // Takes the singular too, for a single delivery left over. The match points into err, which
  // therefore has to be a named copy.
  const bool counted = std::regex_search(
      err, notMade, std::regex(R"(, ([0-9]+) deliver(y|ies) still queued after 1\.0 s, not made\n)"));
  if (c.allMade) {
    EXPECT_EQ(made, static_cast<std::size_t>(c.messages)) << err;
    EXPECT_FALSE(counted) << err;
  } else {
    ASSERT_TRUE(counted) << err;
    // With 17 lines from the sink, for example, the program must report 23 not made to reach 40.
    EXPECT_EQ(made + std::stoul(notMade[1].str()), static_cast<std::size_t>(c.messages)) << err;
    EXPECT_GT(made, 1u) << "the queue was worked on for the bound: " << err;
  }
  // In order, the first ones first.
  for (std::size_t i = 0; i < made; ++i) EXPECT_THAT(err, HasSubstr("got m" + std::to_string(i) + "\n"));
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RunEndingDrain, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
