// The connection's life: enable, connect, channel count, loss and reconnect, stops of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>

#include "JException.h"
#include "JInetAddress.h"
#include "JServerSocket.h"
#include "NetClientHarness.h"
#include "TestPeer.h"

namespace jtest::net {
namespace {

using std::chrono::milliseconds;

// The count travels as one raw byte, so 200 has its top bit set and would turn negative if the
// module read it as signed.
TestPeer::Options greeting(int count) {
  TestPeer::Options options;
  options.greeting = std::string(1, static_cast<char>(count));
  return options;
}

TEST(NetClientConnection, NewModuleIsIdleWithNoWorker) {
  TestPeer peer;
  NetClientHarness h(std::make_unique<ProbedNetClient>());
  h.target(peer.port());
  h.enable(0);  // disabling an idle module does nothing
  EXPECT_EQ(h.net->state, 0);
  EXPECT_FALSE(h.net->isWorkerAlive());
  EXPECT_EQ(peer.connectionCount(), 0);
  EXPECT_TRUE(h.repaintStates().empty());
}

// A byte the peer sends and the channel count it must lead to. The cases pin the range at both
// ends: 0 is raised to 1, 200 is cut to 128, and 128 itself passes unchanged.
struct CountCase {
  int peerByte;
  int channels;
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const CountCase& c, std::ostream* os) { *os << "byte " << c.peerByte; }

class NetClientPeerCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(NetClientPeerCount, ConnectsThroughConnectingAndTakesThePeersCount) {
  TestPeer peer(greeting(GetParam().peerByte));
  NetClientHarness h(nullptr, 1);
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(h.waitForState(2));
  EXPECT_EQ(h.net->N, GetParam().channels);
  // Two inputs come on top of the channels' own: byte 4 gives 6 inputs but 4 outputs.
  EXPECT_EQ(h.net->numInputs, GetParam().channels + 2);
  EXPECT_EQ(h.net->numOutputs, GetParam().channels);
  // A repaint at each change of state; the port areas' own repaint may come between.
  auto states = h.repaintStates();
  // Only neighbouring repeats are merged: 1, 1, 2, 2 becomes 1, 2, while a fall back such as 1, 2,
  // 1 would still show and fail.
  states.erase(std::unique(states.begin(), states.end()), states.end());
  EXPECT_EQ(states, (std::vector<int>{1, 2}));
  EXPECT_EQ(peer.received(), "");  // nothing goes out before the count byte
}

INSTANTIATE_TEST_SUITE_P(Bytes, NetClientPeerCount,
                         ::testing::Values(CountCase{4, 4}, CountCase{0, 1}, CountCase{200, 128},
                                           CountCase{128, 128}));

TEST(NetClientConnection, SecondEnableWhileRunningDoesNothing) {
  TestPeer peer;
  NetClientHarness h(std::make_unique<ProbedNetClient>(), 1);
  // The harness has taken the module over, so the test keeps a plain pointer. The cast holds only
  // because a ProbedNetClient was passed in above.
  auto* probe = static_cast<ProbedNetClient*>(h.net);
  h.target(peer.port());
  h.enable(1);
  h.enable(1);  // also during the first pass, with state still 0
  ASSERT_TRUE(h.waitForState(2));
  // Another nonzero value on a connected module is no new start either: the run count and the
  // peer's connection count both stay at 1.
  h.enable(5);
  EXPECT_EQ(probe->runs, 1);
  EXPECT_EQ(peer.connectionCount(), 1);
}

struct AddressCase {
  const char* name;  // the test's name
  const char* address;
  bool connects;
  // Expected text afterwards; null: what the library resolves the address to.
  const char* after;
};

// The case by its address, so that failures and listings show text rather than the bytes of
// the struct's pointers.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << '"' << c.address << '"'; }

class NetClientAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(NetClientAddress, NamesAreResolvedAndNumbersParsed) {
  TestPeer peer;
  NetClientHarness h(std::make_unique<ProbedNetClient>(), 1);
  const AddressCase c = GetParam();
  h.target(peer.port(), c.address);
  h.enable(1);
  if (c.connects) {
    ASSERT_TRUE(h.waitForState(2));
  } else {
    // When the address gives nothing, the worker ends by itself without a retry. The lone repaint
    // in state 0 shows that it never got as far as state 1.
    ASSERT_TRUE(h.runUntil([&] { return !h.net->isWorkerAlive(); }));
    EXPECT_EQ(h.net->state, 0);
    EXPECT_EQ(h.repaintStates(), std::vector<int>{0});
    EXPECT_EQ(peer.connectionCount(), 0);
  }
  // The name that the library gives for localhost depends on the machine, so the test asks the
  // library rather than fixing a text. The module is expected to store that name back in its
  // address.
  const std::string expected =
      c.after != nullptr ? c.after : JInetAddress(JString(c.address)).getHostName().str();
  EXPECT_EQ(h.net->address.str(), expected);
}

const AddressCase kAddresses[] = {
    {"Name", "localhost", true, nullptr},
    {"DottedAddress", "127.0.0.1", true, "127.0.0.1"},
    // One letter among digits makes a name, and this one resolves to nothing.
    {"OneLetterMakesAName", "127.0.0.1x", false, "127.0.0.1x"},
    {"NameThatResolvesToNothing", "no-such-host.invalid", false, "no-such-host.invalid"},
    // No letter: the numeric way, which an empty text does not pass.
    {"Empty", "", false, ""},
    {"NumberOutOfRange", "300.1.1.1", false, "300.1.1.1"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, NetClientAddress, ::testing::ValuesIn(kAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NetClientConnection, NoListenerRetriesEveryPauseAndStopsOnDisable) {
  int freePort = 0;
  {
    // Port 0 lets the system choose a free port. The socket closes at the end of this block, which
    // leaves a port number that nobody listens on.
    JServerSocket probe(JInetAddress(JString("127.0.0.1")), 0);
    freePort = probe.localPort();
  }
  NetClientHarness h(std::make_unique<ProbedNetClient>(), 1);
  auto* probe = static_cast<ProbedNetClient*>(h.net);
  h.target(freePort);
  h.enable(1);
  // Four attempts give at least three gaps to measure.
  ASSERT_TRUE(h.runUntil([&] { return probe->attemptTimes().size() >= 4; }));
  EXPECT_EQ(h.net->state, 1);
  h.enable(0);
  EXPECT_EQ(h.net->state, 0);
  EXPECT_FALSE(h.net->isWorkerAlive());
  const auto times = probe->attemptTimes();
  for (std::size_t i = 1; i < times.size(); ++i) {
    // Only the lower bound is checked, so a slow machine can stretch the gaps without failing the
    // test.
    EXPECT_GE(times[i] - times[i - 1], milliseconds(JNetClientObj::CONNECT_PAUSE_MS)) << i;
  }
  EXPECT_EQ(probe->builds, 1);  // a refused attempt is retried without a new lookup
  const auto repaints = h.repaintStates();
  // Just the first and last repaints are fixed, because the number of those in between depends on
  // how many attempts were made.
  EXPECT_EQ(repaints.front(), 1);
  EXPECT_EQ(repaints.back(), 0);
}

TEST(NetClientConnection, DisableWhileConnectedWaitsRepaintsOnceAndResetsNumbers) {
  TestPeer::Options options;
  options.acknowledge = true;
  TestPeer peer(options);
  NetClientHarness h(nullptr, 1);
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(h.waitForState(2));
  for (int i = 0; i < 3; ++i) h.sendData(0, "abc");
  // Three messages take the numbers 1 to 3. Waiting for the last acknowledgement moves both
  // counters away from 1, so the checks below can see that they were really reset.
  ASSERT_TRUE(h.runUntil([&] { return h.net->ackSequence == 3; }));
  // Drops the repaints of the connect, so that the list below holds those of the disable alone.
  h.clearRepaints();
  h.enable(0);
  // Checked without waiting: setting input 0 to zero returns only after the worker has ended,
  // unlike reset.
  EXPECT_FALSE(h.net->isWorkerAlive());
  EXPECT_EQ(h.net->state, 0);
  EXPECT_EQ(h.repaintStates(), std::vector<int>{0});
  EXPECT_EQ(h.net->sendSequence, 1);
  EXPECT_EQ(h.net->ackSequence, 1);
  EXPECT_TRUE(peer.waitForEnd(0));
}

TEST(NetClientConnection, PeerLossReconnectsWithNumbersContinuing) {
  TestPeer::Options options;
  options.acknowledge = true;
  TestPeer peer(options);
  NetClientHarness h(std::make_unique<ProbedNetClient>(), 1);
  auto* probe = static_cast<ProbedNetClient*>(h.net);
  std::vector<int> statesAtBuild;
  std::mutex mutex;
  probe->onBuild = [&](int) {
    // The hook runs on the worker while the test thread reads the list later, so both take the
    // mutex.
    std::lock_guard<std::mutex> guard(mutex);
    statesAtBuild.push_back(h.net->state);
  };
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(h.waitForState(2));
  h.sendData(0, "one");
  // Four header bytes and the three of the text make 7. The message must have arrived before the
  // drop, or it could be lost with the connection.
  ASSERT_TRUE(peer.waitForBytes(7));
  h.clearRepaints();

  peer.drop();
  ASSERT_TRUE(peer.waitForConnections(2));
  // State 2 alone proves nothing here, since it may still be that of the lost connection. Two
  // repaints after the clear show that the worker has gone through 1 and back to 2.
  ASSERT_TRUE(h.runUntil([&] { return h.net->state == 2 && h.repaintStates().size() >= 2; }));
  EXPECT_EQ(h.repaintStates(), (std::vector<int>{1, 2}));
  {
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(statesAtBuild, (std::vector<int>{0, 2}));  // the lookup again happens in state 2
  }
  h.sendData(0, "two");
  ASSERT_TRUE(peer.waitForBytes(7));
  const auto messages = parseModuleStream(peer.received(), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  // The first message used number 1, and the new connection carries on with 2 instead of starting
  // over.
  EXPECT_EQ(messages[0].sequence, 2);
  // A single worker run serves both connections; a loss does not start another worker.
  EXPECT_EQ(probe->runs, 1);
}

TEST(NetClientConnection, LookupFailureWhileReconnectingEndsTheWorker) {
  TestPeer peer;
  NetClientHarness h(std::make_unique<ProbedNetClient>(), 1);
  auto* probe = static_cast<ProbedNetClient*>(h.net);
  probe->onBuild = [](int build) {
    // The first lookup passes and the one after the drop fails. The lookup for the later enable is
    // no longer number 2, so it passes again.
    if (build == 2) throw new JException("lookup: the name has gone");
  };
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(h.waitForState(2));
  h.clearRepaints();
  peer.drop();
  ASSERT_TRUE(h.runUntil([&] { return !h.net->isWorkerAlive(); }));
  EXPECT_EQ(h.net->state, 0);
  EXPECT_EQ(h.repaintStates(), std::vector<int>{0});
  // Idle until input 0 brings a nonzero value again.
  h.enable(1);
  EXPECT_TRUE(h.waitForState(2));
  EXPECT_EQ(probe->runs, 2);
}

TEST(NetClientConnection, PeerClosingBeforeItsCountLooksTheAddressUpAgainAndReconnects) {
  const TestPeer::Options options{.greeting = std::nullopt};
  TestPeer silent(options);
  NetClientHarness h(std::make_unique<ProbedNetClient>(), 1);
  auto* probe = static_cast<ProbedNetClient*>(h.net);
  h.target(silent.port());
  h.enable(1);
  ASSERT_TRUE(silent.waitForConnections(1));
  ASSERT_TRUE(h.waitForState(1));
  silent.drop();
  EXPECT_TRUE(h.runUntil([&] { return probe->builds >= 2; }));
  ASSERT_TRUE(silent.waitForConnections(2));
  silent.send(std::string(1, '\x03'));
  EXPECT_TRUE(h.waitForState(2));
  EXPECT_EQ(h.net->N, 3);
}

TEST(NetClientConnection, ResetWhileConnectedStopsWithoutRepaintAndKeepsNumbers) {
  TestPeer peer(greeting(2));
  NetClientHarness h(std::make_unique<ProbedNetClient>(), 2);
  auto* probe = static_cast<ProbedNetClient*>(h.net);
  h.target(peer.port());
  // An old block is left on output 0 so that the test can tell that it is emptied while the output
  // list keeps its two slots.
  h.net->outputBlocks.set(0, JBlock::fromString("old"));
  h.enable(1);
  ASSERT_TRUE(h.waitForState(2));
  h.sendData(0, "a");
  h.sendData(1, "b");
  h.clearRepaints();

  h.net->reset();
  EXPECT_EQ(h.net->state, 0);
  // Reset sets the state to 0 at once but does not wait for the worker, so its end has to be
  // waited for here.
  ASSERT_TRUE(h.runUntil([&] { return !h.net->isWorkerAlive(); }));
  EXPECT_TRUE(h.repaintStates().empty());
  // The two messages took numbers 1 and 2, and reset leaves 3 as the next one, where a disable
  // would go back to 1.
  EXPECT_EQ(h.net->sendSequence, 3);
  EXPECT_EQ(static_cast<JBlock&>(h.net->outputBlocks[0]).size(), 0);
  EXPECT_EQ(h.net->outputBlocks.size(), 2);

  h.enable(1);
  EXPECT_TRUE(h.waitForState(2));
  EXPECT_EQ(probe->runs, 2);
  EXPECT_EQ(probe->mostRunning, 1);
}

// The stop requests that come while the worker resolves its first address, with `state` still 0,
// must reach it: the worker never connects, and close waits for it.
TEST(NetClientConnection, StopDuringTheFirstLookupIsNotLost) {
  TestPeer peer;
  NetClientHarness h(std::make_unique<ProbedNetClient>(), 1);
  auto* probe = static_cast<ProbedNetClient*>(h.net);
  std::atomic<bool> release{false};
  std::atomic<bool> inside{false};
  probe->onBuild = [&](int) {
    // Tells the test that the worker is inside the lookup, then holds it there until the release.
    inside = true;
    jtest::eventually([&] { return release.load(); });
  };
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(jtest::eventually([&] { return inside.load(); }));
  // The state is 0 before the stop as well, so the worker cannot learn of the stop from the state
  // alone.
  EXPECT_EQ(h.net->state, 0);
  // Let the lookup finish only once the host thread holds the lock inside close.
  std::thread releaser([&] {
    jtest::eventually([&] {
      // The worker is held in the lookup, so a failed try means that the host thread has the lock.
      // A try that succeeds must give it back at once, or close could not get it.
      if (!h.net->lock.tryLock(0)) return true;
      h.net->lock.unlock();
      return false;
    });
    release = true;
  });
  h.enable(0);
  releaser.join();
  EXPECT_FALSE(h.net->isWorkerAlive());
  EXPECT_EQ(h.net->state, 0);
  EXPECT_EQ(probe->attemptTimes().size(), 0u);
  EXPECT_EQ(peer.connectionCount(), 0);
}

TEST(NetClientConnection, EnableRightAfterResetNeverRunsTwoWorkers) {
  TestPeer peer;
  NetClientHarness h(std::make_unique<ProbedNetClient>(), 1);
  auto* probe = static_cast<ProbedNetClient*>(h.net);
  h.target(peer.port());
  for (int round = 0; round < 50; ++round) {
    h.enable(1);
    // Even rounds stop an established connection; odd rounds stop the worker wherever it happens
    // to be, the first lookup included.
    if (round % 2 == 0) {
      ASSERT_TRUE(h.waitForState(2));
    }
    h.net->reset();
    h.enable(1);  // the old worker may still be on its way out
    // This disable waits for the worker, so each round starts with none left from the one before.
    h.enable(0);
  }
  EXPECT_EQ(probe->mostRunning, 1);
  EXPECT_EQ(h.net->state, 0);
  EXPECT_FALSE(h.net->isWorkerAlive());
}

TEST(NetClientConnection, DestroyingAConnectedOrConnectingModuleWaitsForItsWorker) {
  // Made with its greeting, not assigned one: gcc 12 takes the assignment over a default
  // string for a read of uninitialised memory.
  const TestPeer::Options options{.greeting = std::nullopt};  // the worker waits in the count read
  TestPeer silent(options);
  // Covers removal of a module whose worker is still wanted, and of one whose worker has been told
  // to stop but may not have ended yet.
  for (bool afterReset : {false, true}) {
    NetClientHarness h(std::make_unique<ProbedNetClient>(), 1);
    h.target(silent.port());
    h.enable(1);
    ASSERT_TRUE(h.waitForState(1));
    if (afterReset) h.net->reset();
    const int before = ProbedNetClient::instances;
    h.runtime.remove("net");
    // The count falls by exactly one as soon as remove returns, so the module is destroyed within
    // that call and not later.
    EXPECT_EQ(ProbedNetClient::instances, before - 1);
  }
}

}  // namespace
}  // namespace jtest::net
