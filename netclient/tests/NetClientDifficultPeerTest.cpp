// Peers that make life hard for the module: slow or stalled readers, echo traffic at a high
// rate, a connection lost with messages in flight, listeners that accept and close at once.
// Each case goes through the real runtime and loopback sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "NetClientHarness.h"
#include "TestPeer.h"

namespace jtest::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string acknowledgement(int sequence) { return std::string{static_cast<char>(sequence), '\0'}; }

// How a peer keeps the module's writes from finishing.
struct StallCase {
  const char* name;
  std::size_t readStep;      // bytes per read; 0: at full speed
  milliseconds readInterval;
  std::size_t pauseAfter;    // stops reading after this many bytes
};

class NetClientStalledWrites : public ::testing::TestWithParam<StallCase> {};

// The host thread gives a data input at most SEND_LIMIT_MS; a message that cannot be written
// whole in that time ends the connection, so the peer never reads a byte after a torn message,
// and the worker connects again.
TEST_P(NetClientStalledWrites, BoundTheHostThreadAndNeverTearAFrame) {
  const StallCase c = GetParam();
  TestPeer::Options options;
  options.readStep = c.readStep;
  options.readInterval = c.readInterval;
  options.pauseAfter = c.pauseAfter;
  TestPeer peer(options);
  NetClientHarness h(nullptr, 1);
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(h.waitForState(2));

  const std::string block(JNetClientObj::MAX_PAYLOAD, 'f');
  // Far above the limit, far below what the peer would make a write wait without it (seconds).
  const auto bound = milliseconds(1000);
  int written = 0;
  bool failed = false;
  while (!failed && written < 2000) {
    const unsigned char sequence = h.net->sendSequence;
    const auto start = Clock::now();
    h.sendData(0, block);
    const auto took = Clock::now() - start;
    ASSERT_LT(took, bound) << "delivery " << written << " held the host thread";
    failed = h.net->sendSequence == sequence;
    if (failed) break;
    ++written;
    // The window stays open: only the socket buffers, which the peer empties slowly or not at
    // all, hold the writes back.
    ASSERT_TRUE(peer.send(acknowledgement(sequence)));
    ASSERT_TRUE(h.runUntil([&] { return h.net->ackSequence == sequence; }));
  }
  ASSERT_TRUE(failed) << "no write ever ran out of time";

  peer.drain();
  ASSERT_TRUE(peer.waitForEnd(0)) << "the connection stayed open after a torn write";
  std::string rest;
  const auto messages = parseModuleStream(peer.received(0), nullptr, &rest);
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(written));
  for (int i = 0; i < written; ++i) {
    EXPECT_EQ(messages[i].sequence, i % 128 + 1) << i;
    EXPECT_TRUE(messages[i].payload == block) << i;
  }
  EXPECT_LT(rest.size(), 4 + block.size()) << "a whole message after the failed one";

  // The worker makes the connection again; the lost block did not use up its number.
  ASSERT_TRUE(peer.waitForConnections(2));
  ASSERT_TRUE(h.waitForState(2));
  h.sendData(0, "after");
  ASSERT_TRUE(peer.waitForBytes(4 + 5, milliseconds(5000), 1));
  const auto next = parseModuleStream(peer.received(1), nullptr);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].sequence, written % 128 + 1);
  EXPECT_EQ(next[0].payload, "after");
}

INSTANTIATE_TEST_SUITE_P(
    Peers, NetClientStalledWrites,
    ::testing::Values(StallCase{"DrainsSlowly", 512, milliseconds(20), SIZE_MAX},
                      // Stops in the middle of the first message.
                      StallCase{"StopsReadingMidMessage", 0, milliseconds(0), 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// A host thread that sends without pause holds `lock` nearly all the time, and the worker needs
// it for every acknowledgement it writes. The worker must get its turn between two sends, or it
// reads no more of the peer's acknowledgements and the window fills although the peer answered
// everything.
TEST(NetClientLockTurn, AcknowledgementGoesOutBetweenBackToBackSends) {
  TestPeer peer;
  NetClientHarness h(nullptr, 1);
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(h.waitForState(2));

  JCriticalSection& lock = h.net->lock;
  lock.lock();
  // Twenty messages, so that the worker must get its turn again and again, not once by luck.
  constexpr int kMessages = 20;
  std::string messages;
  for (int i = 0; i < kMessages; ++i) messages += peerMessage(9, 1, "echo");
  ASSERT_TRUE(peer.send(messages));
  std::string expected;
  for (int i = 0; i < kMessages; ++i) expected += acknowledgement(9);
  // Each round holds the lock for a slow write's time and lets go only to take it again at once.
  const auto hold = std::chrono::microseconds(500);
  int rounds = 0;
  bool acknowledged = false;
  while (!acknowledged && rounds < 1000) {
    const auto busyUntil = Clock::now() + hold;
    while (Clock::now() < busyUntil) {
    }
    lock.unlock();
    lock.lock();
    ++rounds;
    acknowledged = peer.received() == expected;
  }
  lock.unlock();
  EXPECT_TRUE(acknowledged) << peer.received().size() / 2 << " of " << kMessages
                            << " acknowledgements in " << rounds << " back-to-back holds";
  EXPECT_EQ(h.net->state, 2);
}

// Messages in flight when a connection is lost can never be acknowledged on the next one: the
// window counts afresh there, while the numbers go on.
TEST(NetClientWindow, CountsAfreshOnANewConnection) {
  TestPeer peer;  // acknowledges nothing
  NetClientHarness h(nullptr, 1);
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(h.waitForState(2));
  constexpr int kBeforeLoss = 50;
  for (int i = 0; i < kBeforeLoss; ++i) h.sendData(0, "a");
  ASSERT_TRUE(peer.waitForBytes(5u * kBeforeLoss));

  peer.drop();
  ASSERT_TRUE(peer.waitForConnections(2));
  ASSERT_TRUE(h.runUntil([&] { return h.net->state == 2 && peer.openConnectionCount() == 1; }));
  for (int i = 0; i < JNetClientObj::WINDOW; ++i) h.sendData(0, "b");
  EXPECT_EQ(h.net->state, 2);
  ASSERT_TRUE(peer.waitForBytes(5u * JNetClientObj::WINDOW, milliseconds(5000), 1));
  const auto sent = parseModuleStream(peer.received(1), nullptr);
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(JNetClientObj::WINDOW));
  EXPECT_EQ(sent.front().sequence, kBeforeLoss + 1);

  h.sendData(0, "over");  // the 61st unacknowledged on this connection
  EXPECT_EQ(h.net->state, 0);
}

// Acknowledgements on their way when the window looks full are waited for (within the send
// limit): a peer that answers everything is not dropped because the worker had not yet read
// its answers. One that stopped answering still is (NetClientWire's window test).
TEST(NetClientWindow, WaitsForAcknowledgementsOnTheirWayBeforeItCloses) {
  TestPeer peer;  // acknowledges only what the test sends
  NetClientHarness h(nullptr, 1);
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(h.waitForState(2));
  for (int i = 0; i < JNetClientObj::WINDOW; ++i) h.sendData(0, "w");
  ASSERT_TRUE(peer.waitForBytes(5u * JNetClientObj::WINDOW));

  std::atomic<bool> sending{false};
  std::thread acknowledger([&] {
    // The answers leave once the host thread is on its way into the send path with the 61st
    // block, so they cannot have been read before it looks at the window.
    jtest::eventually([&] { return sending.load(); });
    std::string acknowledgements;
    for (int s = 1; s <= JNetClientObj::WINDOW; ++s) acknowledgements += acknowledgement(s);
    peer.send(acknowledgements);
  });
  sending = true;
  h.sendData(0, "next");
  acknowledger.join();
  EXPECT_EQ(h.net->state, 2);
  ASSERT_TRUE(peer.waitForBytes(5u * JNetClientObj::WINDOW + 8));
  const auto sent = parseModuleStream(peer.received(), nullptr);
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(JNetClientObj::WINDOW + 1));
  EXPECT_EQ(sent.back().payload, "next");
}

// What ends a connection attempt early must not make the next one start at once.
struct FailingListener {
  const char* name;
  TestPeer::Options options;
};

class NetClientReconnectPace : public ::testing::TestWithParam<FailingListener> {};

TEST_P(NetClientReconnectPace, AttemptsStartAPauseApart) {
  TestPeer peer(GetParam().options);
  NetClientHarness h(std::make_unique<ProbedNetClient>(), 1);
  auto* probe = static_cast<ProbedNetClient*>(h.net);
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(h.runUntil([&] { return probe->attemptTimes().size() >= 5; }));
  h.enable(0);
  EXPECT_FALSE(h.net->isWorkerAlive());
  const auto times = probe->attemptTimes();
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], milliseconds(JNetClientObj::CONNECT_PAUSE_MS)) << i;
  }
  EXPECT_GE(peer.connectionCount(), 4);  // the listener did accept them
}

TestPeer::Options closingAtOnce() {
  TestPeer::Options options;
  options.closeAtOnce = true;
  return options;
}

TestPeer::Options sendingOverlong() {
  TestPeer::Options options;
  options.overlong = true;
  return options;
}

INSTANTIATE_TEST_SUITE_P(Listeners, NetClientReconnectPace,
                         ::testing::Values(FailingListener{"AcceptsAndCloses", closingAtOnce()},
                                           FailingListener{"SendsAnOverlongString", sendingOverlong()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jtest::net
