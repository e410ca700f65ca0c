// Peers that make life hard for the module: slow or stalled readers, echo traffic at a high
// rate, a connection lost with messages in flight, listeners that accept and close at once.
// Each case goes through the real runtime and loopback sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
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

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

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

std::uint64_t counter(JNetClientObj& net, const std::string& name) {
  for (const auto& c : net.statusCounters()) {
    if (c.name == name) return c.value;
  }
  ADD_FAILURE() << "no counter " << name;
  return 0;
}

// The window of a connection counts from its first message, also when that message goes out
// before the peer's channel count has come: a peer that never acknowledges gets exactly WINDOW
// data messages on it, however late it sends its count.
TEST(NetClientWindow, MessagesBeforeALateChannelCountCountInTheWindow) {
  TestPeer::Options options;
  options.greeting = std::nullopt;  // the count comes when the test sends it
  TestPeer peer(options);
  NetClientHarness h(nullptr, 1);
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(peer.waitForConnections(1));
  // Blocks until one is on the new connection; those before went to no connection and are lost.
  const auto deadline = Clock::now() + milliseconds(5000);
  while (!peer.waitForBytes(1, milliseconds(1), 0) && Clock::now() < deadline) h.sendData(0, "e");
  ASSERT_FALSE(peer.received(0).empty()) << "no data message went out on the new connection";
  for (int i = 0; i < 10; ++i) h.sendData(0, "e");
  EXPECT_EQ(h.net->state, 1) << "connected without the count";
  ASSERT_TRUE(peer.send(std::string(1, '\x01')));
  ASSERT_TRUE(h.waitForState(2));
  for (int i = 0; i < 2 * JNetClientObj::WINDOW && h.net->state != 0; ++i) h.sendData(0, "e");
  EXPECT_EQ(h.net->state, 0) << "the window never filled";
  ASSERT_TRUE(peer.waitForEnd(0));
  const auto sent = parseModuleStream(peer.received(0), nullptr);
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(JNetClientObj::WINDOW));
  for (int i = 0; i < JNetClientObj::WINDOW; ++i) EXPECT_EQ(sent[i].sequence, i + 1) << i;
}

// A data input that finds the window full ends the connection at once, without holding the host
// thread to wait for acknowledgements: a timed call of another module, due a little later, is
// not made in the same pass as that delivery, but after it, in its own time.
TEST(NetClientWindow, FullWindowDoesNotHoldTheHostThread) {
  TestPeer peer;  // acknowledges nothing
  NetClientHarness h(nullptr, 1);
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(h.waitForState(2));
  for (int i = 0; i < JNetClientObj::WINDOW; ++i) h.sendData(0, "w");
  ASSERT_EQ(h.net->state, 2);

  // Well inside the 150 ms the send path used to wait, well beyond what the close itself takes.
  int ticks = 0;
  ASSERT_TRUE(h.runtime.callAt(*h.sink, Clock::now() + milliseconds(100), [&] { ++ticks; }));
  h.sendData(0, "over");
  EXPECT_EQ(h.net->state, 0);
  EXPECT_EQ(ticks, 0) << "the delivery held the host thread until the timer fell due";
  EXPECT_TRUE(h.runUntil([&] { return ticks == 1; }));
}

// A write that fails part-way (the peer stopped reading, so it ran out of time and the module
// closed the connection) loses its own block and nothing else: every message the peer reads
// whole keeps its number and was counted as sent, and the next connection carries on after the
// last message counted, so no number the peer saw is used again. (Messages the socket had taken
// may still be lost with the connection, when it is reset: counted as sent, never seen.) The
// inputs come several to a delivery pass, as a busy graph delivers them.
TEST(NetClientWindow, WriteFailingPartWayLosesOnlyItsOwnBlock) {
  TestPeer::Options options;
  options.pauseAfter = 150000;  // inside the third message
  TestPeer peer(options);
  NetClientHarness h(nullptr, 1);
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(h.waitForState(2));

  const std::string block(JNetClientObj::MAX_PAYLOAD, 'p');
  for (int pass = 0; pass < 200 && counter(*h.net, "dropped") == 0; ++pass) {
    const int first = h.net->sendSequence;
    for (int i = 0; i < 5; ++i) h.source->sendBytes(2, block);
    h.runtime.runPending();
    // The window stays open: the peer acknowledges what went out (without reading it).
    const int next = h.net->sendSequence;
    if (next == first) break;
    std::string acknowledgements;
    int last = first;
    for (int s = first; s != next; s = s % 128 + 1) acknowledgements += acknowledgement(last = s);
    ASSERT_TRUE(peer.send(acknowledgements));
    ASSERT_TRUE(h.runUntil([&] { return h.net->ackSequence == last || counter(*h.net, "dropped") > 0; }));
  }
  const std::uint64_t dropped = counter(*h.net, "dropped");
  ASSERT_GT(dropped, 0u) << "no write failed";
  peer.drain();
  ASSERT_TRUE(peer.waitForEnd(0));
  std::string rest;
  const auto whole = parseModuleStream(peer.received(0), nullptr, &rest);
  for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(whole[i].sequence, static_cast<int>(i + 1)) << i;
  EXPECT_LT(rest.size(), 4 + block.size()) << "a whole message after the failed one";

  ASSERT_TRUE(h.runUntil([&] { return h.net->state == 2 && peer.openConnectionCount() == 1; }));
  h.sendData(0, "after");
  // The blocks of the failing pass after the failed one may have gone out on the new connection.
  std::vector<DataMessage> next;
  ASSERT_TRUE(h.runUntil([&] {
    next = parseModuleStream(peer.received(1), nullptr);
    return !next.empty() && next.back().payload == "after";
  }));
  const std::uint64_t sentOnFirst = counter(*h.net, "sent") - next.size();
  EXPECT_LE(whole.size(), sentOnFirst);
  for (std::size_t i = 0; i < next.size(); ++i) {
    EXPECT_EQ(next[i].sequence, static_cast<int>((sentOnFirst + i) % 128 + 1)) << "a number the peer saw was used again";
  }
}

// A peer that stops acknowledging with messages in flight and goes away for a while is served
// again once it is back: the messages lost with its connection do not count on the next one.
TEST(NetClientWindow, PeerThatStopsAcknowledgingAndComesBackLaterIsServedAgain) {
  TestPeer peer;  // acknowledges only what the test sends
  NetClientHarness h(std::make_unique<ProbedNetClient>(), 1);
  auto* probe = static_cast<ProbedNetClient*>(h.net);
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(h.waitForState(2));
  for (int i = 0; i < 10; ++i) h.sendData(0, "a");
  std::string acknowledgements;
  for (int s = 1; s <= 10; ++s) acknowledgements += acknowledgement(s);
  ASSERT_TRUE(peer.send(acknowledgements));
  ASSERT_TRUE(h.runUntil([&] { return h.net->ackSequence == 10; }));
  // Half a window: the few blocks that the dying connection still takes must not fill it.
  constexpr int kUnacknowledged = JNetClientObj::WINDOW / 2;
  for (int i = 0; i < kUnacknowledged; ++i) h.sendData(0, "b");
  ASSERT_TRUE(peer.waitForBytes(5u * (10 + kUnacknowledged)));

  // Away: the connection goes and the next attempts are turned down, while blocks keep coming.
  peer.setRefusing(true);
  peer.drop();
  const std::size_t attemptsBefore = probe->attemptTimes().size();
  const auto awayAttempts = [&] { return probe->attemptTimes().size() >= attemptsBefore + 3; };
  const auto deadline = Clock::now() + milliseconds(5000);
  while (!awayAttempts() && Clock::now() < deadline) {
    h.sendData(0, "lost");  // a block every few milliseconds, as a tracker sends them
    h.runUntil(awayAttempts, milliseconds(5));
  }
  ASSERT_TRUE(awayAttempts()) << "state " << int(h.net->state);
  const int firstBack = h.net->sendSequence;
  peer.setRefusing(false);
  ASSERT_TRUE(h.runUntil([&] { return h.net->state == 2 && peer.openConnectionCount() == 1; }));

  // Back: a whole window's worth goes out on the new connection, and the connection stays.
  const int before = peer.connectionCount();
  for (int i = 0; i < JNetClientObj::WINDOW; ++i) h.sendData(0, "c");
  EXPECT_EQ(h.net->state, 2);
  ASSERT_TRUE(peer.waitForBytes(5u * JNetClientObj::WINDOW, milliseconds(5000), before - 1));
  const auto sent = parseModuleStream(peer.received(before - 1), nullptr);
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(JNetClientObj::WINDOW));
  EXPECT_EQ(sent.front().sequence, firstBack);
}

// What ends a connection attempt early must not make the next one start at once.
struct FailingListener {
  const char* name;
  TestPeer::Options options;
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const FailingListener& c, std::ostream* os) { *os << c.name; }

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
