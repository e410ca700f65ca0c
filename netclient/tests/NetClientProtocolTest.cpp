// The bytes on the wire, both ways, and what the module makes of the peer's.
#include <gtest/gtest.h>

#include <ostream>

#include "JBlockData.h"
#include "JDataType.h"
#include "JInteger.h"
#include "NetClientHarness.h"
#include "TestPeer.h"

namespace jtest::net {
namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// A connected module with `channels` channels and its outputs 0 to 3 linked to the sink.
class NetClientWire : public ::testing::Test {
 protected:
  explicit NetClientWire(TestPeer::Options options = withCount(4)) : peer(options), h(nullptr, 4) {}

  static TestPeer::Options withCount(int count) {
    TestPeer::Options options;
    options.greeting = std::string(1, static_cast<char>(count));
    return options;
  }

  void SetUp() override {
    h.target(peer.port());
    for (int k = 0; k < kSinkInputs; ++k) h.linkOutput(k, k);
    h.enable(1);
    ASSERT_TRUE(h.waitForState(2));
  }

  // Waits until the peer has `count` bytes on the current connection.
  std::string waitForBytes(std::size_t count) {
    EXPECT_TRUE(peer.waitForBytes(count));
    return peer.received();
  }

  bool waitForDeliveries(std::size_t count) {
    return h.runUntil([&] { return h.sink->count() >= count; });
  }

  TestPeer peer;
  NetClientHarness h;
};

TEST_F(NetClientWire, DataMessagesCarryLengthSequenceAndChannel) {
  h.sendData(0, "ABC");
  EXPECT_EQ(waitForBytes(7), bytes({5, 0, 1, 1, 'A', 'B', 'C'}));
  h.sendData(2, "xy");
  EXPECT_EQ(waitForBytes(13).substr(7), bytes({4, 0, 2, 3, 'x', 'y'}));
  h.sendData(1, "");
  EXPECT_EQ(waitForBytes(17).substr(13), bytes({2, 0, 3, 2}));
  EXPECT_EQ(h.net->sendSequence, 4);
}

std::uint64_t counter(JNetClientObj& net, const std::string& name) {
  for (const auto& c : net.statusCounters()) {
    if (c.name == name) return c.value;
  }
  ADD_FAILURE() << "no counter " << name;
  return 0;
}

// Each data input is written while it is handled: one queued after another goes out in order,
// each with its own number, and is counted as sent by the time its delivery is over.
TEST_F(NetClientWire, DataInputsQueuedTogetherGoOutInOrderEachWithItsNumber) {
  for (int i = 0; i < 5; ++i) h.source->sendBytes(2 + i % 2, "m" + std::to_string(i));
  h.runtime.runPending();
  EXPECT_EQ(counter(*h.net, "sent"), 5u);
  const auto sent = parseModuleStream(waitForBytes(5 * 6), nullptr);
  ASSERT_EQ(sent.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sent[i].sequence, i + 1);
    EXPECT_EQ(sent[i].channel, i % 2 + 1);
    EXPECT_EQ(sent[i].payload, "m" + std::to_string(i));
  }
}

// A stop in the same run comes after the data inputs before it: they go out first.
TEST_F(NetClientWire, DisableAfterDataInTheSameRunSendsTheDataFirst) {
  h.source->sendBytes(2, "one");
  h.source->sendBytes(2, "two");
  h.source->send(0, 0);
  h.runtime.runPending();
  EXPECT_EQ(h.net->state, 0);
  ASSERT_TRUE(peer.waitForEnd(0));
  const auto sent = parseModuleStream(peer.received(0), nullptr);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].payload, "two");
}

TEST_F(NetClientWire, LargestBlockIsSentAndALargerOneIsNot) {
  const std::string largest(JNetClientObj::MAX_PAYLOAD, 'L');
  h.sendData(0, largest + "!");  // its length would not fit 16 bits
  EXPECT_EQ(h.net->sendSequence, 1);
  h.sendData(0, largest);
  const std::string got = waitForBytes(4 + largest.size());
  EXPECT_EQ(got.substr(0, 4), bytes({0xFF, 0xFF, 1, 1}));
  EXPECT_EQ(got.size(), 4 + largest.size());
  EXPECT_EQ(h.net->sendSequence, 2);
}

TEST_F(NetClientWire, SixtyFirstUnacknowledgedInputClosesTheConnection) {
  for (int i = 1; i <= JNetClientObj::WINDOW; ++i) h.sendData(0, "w");
  EXPECT_EQ(h.net->state, 2);
  const auto sent = parseModuleStream(waitForBytes(5 * JNetClientObj::WINDOW), nullptr);
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(JNetClientObj::WINDOW));
  EXPECT_EQ(sent.back().sequence, 60);

  h.sendData(0, "over");
  EXPECT_EQ(h.net->state, 0);
  EXPECT_FALSE(h.net->isWorkerAlive());
  EXPECT_EQ(h.net->sendSequence, 2);
  EXPECT_EQ(h.net->ackSequence, 1);
  EXPECT_TRUE(peer.waitForEnd(0));
  EXPECT_EQ(peer.received().size(), 5u * JNetClientObj::WINDOW);  // "over" never went out
}

TEST_F(NetClientWire, InputWhileIdleIsNeitherReadNorSent) {
  h.enable(0);
  ASSERT_EQ(h.net->sendSequence, 1);
  h.sendData(0, "lost");
  EXPECT_EQ(h.net->sendSequence, 1);
  EXPECT_EQ(peer.received(0), "");
}

TEST_F(NetClientWire, AcknowledgementOfThePeerSetsAckSequenceAndWritesNothing) {
  for (int i = 0; i < 7; ++i) h.sendData(0, "a");
  ASSERT_TRUE(peer.send(bytes({7, 0})));
  ASSERT_TRUE(h.runUntil([&] { return h.net->ackSequence == 7; }));
  // A later message shows that nothing was written in between.
  ASSERT_TRUE(peer.send(peerMessage(1, 1, "z")));
  EXPECT_EQ(waitForBytes(7 * 5 + 2).substr(6 * 5), bytes({3, 0, 7, 1, 'a', 1, 0}));
  EXPECT_EQ(counter(*h.net, "stray acknowledgements"), 0u);
}

TEST_F(NetClientWire, PeerMessageIsAcknowledgedAndDeliveredWithItsZero) {
  ASSERT_TRUE(peer.send(bytes({9, 2, 'h', 'e', 'l', 'l', 'o', 0})));
  EXPECT_EQ(waitForBytes(2), bytes({9, 0}));
  ASSERT_TRUE(waitForDeliveries(1));
  const auto d = h.sink->deliveries();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].port, 1);
  EXPECT_EQ(d[0].bytes, std::string("hello") + '\0');
  EXPECT_EQ(static_cast<JBlock&>(h.net->outputBlocks[1]).str(), std::string("hello") + '\0');
}

TEST_F(NetClientWire, EmptyPayloadDeliversTheZeroAlone) {
  ASSERT_TRUE(peer.send(peerMessage(3, 4, "")));
  ASSERT_TRUE(waitForDeliveries(1));
  EXPECT_EQ(h.sink->blocks(3), std::vector<std::string>{std::string(1, '\0')});
}

TEST_F(NetClientWire, TypedPayloadTakesItsRawBytesEvenInPieces) {
  ASSERT_GT(JDataType::bstr.length(), 0);
  const char type = JDataType::bstr[0];
  const std::string count = JInteger::toJString(4, JDataType::convertBase).str();
  const std::string raw = bytes({0, 'r', 0, 0xFF});
  ASSERT_TRUE(peer.send(peerMessage(5, 1, std::string(1, type) + count)));
  EXPECT_EQ(waitForBytes(2), bytes({5, 0}));  // acknowledged before the raw bytes came
  ASSERT_TRUE(peer.send(raw.substr(0, 1)));
  ASSERT_TRUE(peer.send(raw.substr(1, 2)));
  ASSERT_TRUE(peer.send(raw.substr(3)));
  ASSERT_TRUE(waitForDeliveries(1));
  EXPECT_EQ(h.sink->blocks(0), std::vector<std::string>{std::string(1, type) + count + '\0' + raw});

  // A count of 0 reads nothing more: the next message parses as usual.
  ASSERT_TRUE(peer.send(peerMessage(6, 2, std::string(1, type) + "0")));
  ASSERT_TRUE(peer.send(peerMessage(7, 2, "next")));
  ASSERT_TRUE(waitForDeliveries(3));
  EXPECT_EQ(h.sink->blocks(1), (std::vector<std::string>{std::string(1, type) + "0" + '\0',
                                                          std::string("next") + '\0'}));
}

// Messages that arrive in one piece are taken together; a typed payload's raw bytes in the
// middle of them must not be read as messages, and the peer's acknowledgement among them counts.
TEST_F(NetClientWire, MessagesArrivingTogetherAreEachAcknowledgedAndDeliveredInOrder) {
  const char type = JDataType::bstr[0];
  const std::string raw = bytes({0, 2, 0});  // zero bytes that would frame strings
  h.sendData(0, "x");
  h.sendData(0, "y");  // sequences 1 and 2 in flight
  ASSERT_TRUE(peer.send(peerMessage(1, 1, "a") + bytes({2, 0}) + peerMessage(2, 2, "b") +
                        peerMessage(3, 1, std::string(1, type) + "3") + raw + peerMessage(4, 1, "c")));
  ASSERT_TRUE(waitForDeliveries(4));
  EXPECT_EQ(waitForBytes(2 * 5 + 8).substr(2 * 5), bytes({1, 0, 2, 0, 3, 0, 4, 0}));
  EXPECT_EQ(h.net->ackSequence, 2);
  const auto d = h.sink->deliveries();
  ASSERT_EQ(d.size(), 4u);
  const std::vector<std::pair<int, std::string>> expected = {
      {0, std::string("a") + '\0'}, {1, std::string("b") + '\0'},
      {0, std::string(1, type) + "3" + '\0' + raw}, {0, std::string("c") + '\0'}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(d[i].port, expected[i].first) << "delivery " << i;
    EXPECT_EQ(d[i].bytes, expected[i].second) << "delivery " << i;
  }
}

// Typed payloads whose raw bytes come in the same piece do not end the run: the whole piece is
// acknowledged in one write, as an echoing peer's answer to a run of binary blocks is.
TEST_F(NetClientWire, TypedPayloadsArrivingTogetherAreAcknowledgedInOneWrite) {
  const char type = JDataType::bstr[0];
  const std::string count = JInteger::toJString(3, JDataType::convertBase).str();
  std::string piece, acknowledgements;
  std::vector<std::string> expected;
  for (int i = 1; i <= 5; ++i) {
    const std::string raw = bytes({0, i, 0});
    piece += peerMessage(i, 1, std::string(1, type) + count) + raw;
    acknowledgements += bytes({i, 0});
    expected.push_back(std::string(1, type) + count + '\0' + raw);
  }
  const std::size_t readsBefore = peer.reads().size();
  ASSERT_TRUE(peer.send(piece));
  ASSERT_TRUE(waitForDeliveries(5));
  EXPECT_EQ(waitForBytes(acknowledgements.size()), acknowledgements);
  EXPECT_EQ(peer.reads().size(), readsBefore + 1);
  EXPECT_EQ(h.sink->blocks(0), expected);
}

// A peer whose messages come cut at every kind of place, each piece once the worker has
// answered the one before where it has something to answer: a read finds a sequence number
// alone, a payload without its zero, the end of one message with the start of the next, a
// typed payload's raw bytes in parts. Every message is acknowledged once, as soon as it is
// whole, and delivered whole and in order.
TEST_F(NetClientWire, MessagesCutAnywhereAreEachAcknowledgedAndDeliveredWhole) {
  const char type = JDataType::bstr[0];
  const std::string raw = bytes({0, 5, 0});
  const struct {
    std::string bytes;
    std::size_t acknowledgedAfter;  // messages of the peer whole by the end of this piece
  } pieces[] = {
      {bytes({1}), 0},                                              // a sequence number alone
      {bytes({1}) + "alp", 0},                                      // no zero yet
      {"ha", 0},
      {bytes({0, 2}), 1},                                           // an end and a start
      {bytes({2}) + std::string(1, type) + "3" + bytes({0}) + raw.substr(0, 1), 2},  // raw bytes to come
      {raw.substr(1, 1), 2},
      {raw.substr(2) + bytes({9, 0}) + peerMessage(3, 1, "") + bytes({4, 2}) + "om", 3},
      {"ega" + bytes({0}), 4},
  };
  std::string acknowledgements;
  const std::string all[] = {bytes({1, 0}), bytes({2, 0}), bytes({3, 0}), bytes({4, 0})};
  for (const auto& piece : pieces) {
    ASSERT_TRUE(peer.send(piece.bytes));
    acknowledgements.clear();
    for (std::size_t i = 0; i < piece.acknowledgedAfter; ++i) acknowledgements += all[i];
    ASSERT_EQ(waitForBytes(acknowledgements.size()), acknowledgements) << "after " << piece.acknowledgedAfter;
  }
  ASSERT_TRUE(waitForDeliveries(4));
  // The acknowledgement 9 among the pieces was read as one, and ignored: nothing is in flight.
  EXPECT_EQ(h.net->ackSequence, 1);
  EXPECT_EQ(counter(*h.net, "stray acknowledgements"), 1u);
  EXPECT_EQ(h.sink->blocks(0), (std::vector<std::string>{std::string("alpha") + '\0', std::string(1, '\0')}));
  EXPECT_EQ(h.sink->blocks(1), (std::vector<std::string>{std::string(1, type) + "3" + '\0' + raw,
                                                          std::string("omega") + '\0'}));
  const auto d = h.sink->deliveries();
  ASSERT_EQ(d.size(), 4u);
  const int ports[] = {0, 1, 0, 1};
  for (std::size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d[i].port, ports[i]) << "delivery " << i;
  EXPECT_EQ(peer.received(), acknowledgements) << "nothing more was written";
}

// More messages in one piece than the worker acknowledges at once: none is lost or reordered.
TEST_F(NetClientWire, ManyMessagesInOnePieceAreAllAcknowledgedAndDelivered) {
  const int count = 3 * static_cast<int>(JNetClientObj::MAX_RUN) + 7;
  std::string piece, acknowledgements;
  for (int i = 0; i < count; ++i) {
    const int sequence = i % 128 + 1;
    piece += peerMessage(sequence, 1, std::to_string(i));
    acknowledgements += bytes({sequence, 0});
  }
  ASSERT_TRUE(peer.send(piece));
  ASSERT_TRUE(waitForDeliveries(static_cast<std::size_t>(count)));
  EXPECT_EQ(waitForBytes(acknowledgements.size()), acknowledgements);
  const auto got = h.sink->blocks(0);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(got[i], std::to_string(i) + '\0') << "message " << i;
}

// When a run ends the host stops the module's intake (JModuleIntake): what the peer sends from
// then on is neither acknowledged nor delivered, so the peer knows it was not taken, while the
// peer's acknowledgements still count for the window (a typed payload's raw bytes among them
// read as such) and the data inputs still go out.
TEST_F(NetClientWire, AfterItsIntakeStopsThePeersMessagesAreLeftUnansweredAndSendingGoesOn) {
  ASSERT_TRUE(peer.send(peerMessage(1, 1, "before")));
  ASSERT_TRUE(waitForDeliveries(1));
  EXPECT_EQ(waitForBytes(2), bytes({1, 0}));
  h.net->stopIntake();
  // "before" leaves the worker's hands just after its broadcast.
  EXPECT_TRUE(h.runUntil([&] { return h.net->workInHand() == 0; }));

  const char type = JDataType::bstr[0];
  h.sendData(0, "x");
  h.sendData(0, "y");  // sequences 1 and 2 in flight
  ASSERT_TRUE(peer.send(peerMessage(1, 2, "after") + peerMessage(1, 1, std::string(1, type) + "3") +
                        bytes({2, 0, 2}) + bytes({2, 0})));
  ASSERT_TRUE(h.runUntil([&] { return h.net->ackSequence == 2; }));
  h.sendData(1, "z");
  ASSERT_TRUE(peer.waitForBytes(2 + 3 * 5));
  // The worker takes this one after it has done with everything before it.
  ASSERT_TRUE(peer.send(bytes({3, 0})));
  ASSERT_TRUE(h.runUntil([&] { return h.net->ackSequence == 3; }));
  // Nothing but the data messages after the first acknowledgement: none of "after" or of the
  // typed payload.
  EXPECT_EQ(peer.received(), bytes({1, 0, 3, 0, 1, 1, 'x', 3, 0, 2, 1, 'y', 3, 0, 3, 2, 'z'}));
  h.runtime.runPending();
  EXPECT_EQ(h.sink->count(), 1u);
  EXPECT_EQ(h.net->workInHand(), 0u);
  EXPECT_EQ(h.net->state, 2);
}

TEST_F(NetClientWire, ChannelAboveTheCountIsAcknowledgedAndDropped) {
  ASSERT_TRUE(peer.send(peerMessage(1, 5, "beyond")));    // N is 4
  ASSERT_TRUE(peer.send(peerMessage(1, 255, "far")));
  ASSERT_TRUE(peer.send(peerMessage(1, 4, "inside")));
  EXPECT_EQ(waitForBytes(6), bytes({1, 0, 1, 0, 1, 0}));
  ASSERT_TRUE(waitForDeliveries(1));
  EXPECT_EQ(h.sink->deliveries().size(), 1u);
  EXPECT_EQ(h.sink->blocks(3), std::vector<std::string>{std::string("inside") + '\0'});
  EXPECT_EQ(h.net->outputBlocks.size(), 4);
}

TEST_F(NetClientWire, EmptyMessageIsSkipped) {
  ASSERT_TRUE(peer.send(std::string(1, '\0')));
  ASSERT_TRUE(peer.send(peerMessage(2, 1, "after")));
  ASSERT_TRUE(waitForDeliveries(1));
  EXPECT_EQ(h.sink->blocks(0), std::vector<std::string>{std::string("after") + '\0'});
  EXPECT_EQ(h.net->ackSequence, 1);
  EXPECT_EQ(waitForBytes(2), bytes({2, 0}));
}

class NetClientBadCount : public NetClientWire, public ::testing::WithParamInterface<std::string> {};

// A count the module will not reserve ends the connection; the module makes it again.
TEST_P(NetClientBadCount, EndsTheConnectionWithoutDelivering) {
  const char type = JDataType::bstr[0];
  // The module may end the connection before the peer's write call has returned, which then
  // reports a failure although the bytes went out; the end of the connection is what counts.
  peer.send(peerMessage(1, 1, std::string(1, type) + GetParam()));
  EXPECT_TRUE(peer.waitForEnd(0));
  ASSERT_TRUE(peer.waitForConnections(2));
  EXPECT_TRUE(h.waitForState(2));
  EXPECT_EQ(h.sink->count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Counts, NetClientBadCount,
                         ::testing::Values("-1", std::to_string(JNetClientObj::MAX_TYPED_COUNT + 1),
                                           "99999999999"));

TEST_F(NetClientWire, SequenceNumbersWrapAfter128) {
  // The peer acknowledges each message, so the window never fills.
  std::vector<int> sequences;
  for (int i = 0; i < 130; ++i) {
    h.sendData(0, "s");
    const std::size_t want = 5u * (i + 1);
    ASSERT_TRUE(peer.waitForBytes(want));
    const auto sent = parseModuleStream(peer.received(), nullptr);
    sequences.push_back(sent.back().sequence);
    ASSERT_TRUE(peer.send(bytes({sent.back().sequence, 0})));
    ASSERT_TRUE(h.runUntil([&] { return h.net->ackSequence == sent.back().sequence; }));
  }
  EXPECT_EQ(sequences[127], 128);
  EXPECT_EQ(sequences[128], 1);
  EXPECT_EQ(sequences[129], 2);
}

// An acknowledgement of a number that is not in flight comes from a confused peer: it is
// counted and ignored, and the window and the connection go on as if it had not come.
struct StrayCase {
  const char* name;
  int sentBefore;    // data messages sent first (sequences 1 ...)
  int acknowledged;  // acknowledged in order before the stray one
  int stray;         // the stray acknowledgement's number
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const StrayCase& c, std::ostream* os) { *os << c.name; }

class NetClientStrayAcknowledgement : public NetClientWire, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(NetClientStrayAcknowledgement, IsIgnoredAndCountedAndSendingGoesOn) {
  const StrayCase c = GetParam();
  for (int i = 0; i < c.sentBefore; ++i) h.sendData(0, "a");
  std::string acknowledgements;
  for (int s = 1; s <= c.acknowledged; ++s) acknowledgements += bytes({s, 0});
  // The stray one, then one in order after it: once that one is taken, the stray one was too.
  const int last = c.acknowledged + 1;
  ASSERT_LE(last, c.sentBefore);
  ASSERT_TRUE(peer.send(acknowledgements + bytes({c.stray, 0}) + bytes({last, 0})));
  ASSERT_TRUE(h.runUntil([&] { return h.net->ackSequence == last; }));
  EXPECT_EQ(counter(*h.net, "stray acknowledgements"), 1u);

  // The window counts from the last good acknowledgement: 59 more go out, the connection stays.
  const int room = JNetClientObj::WINDOW - (c.sentBefore + 1 - last);
  for (int i = 0; i < room; ++i) h.sendData(0, "b");
  EXPECT_EQ(h.net->state, 2);
  const auto sent = parseModuleStream(waitForBytes(5u * (c.sentBefore + room)), nullptr);
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(c.sentBefore + room));
  EXPECT_EQ(sent.back().sequence, (c.sentBefore + room - 1) % 128 + 1);
  EXPECT_EQ(counter(*h.net, "dropped"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NetClientStrayAcknowledgement,
    ::testing::Values(StrayCase{"NotYetSent", 10, 4, 50},          // the "50 00" of a confused peer
                      StrayCase{"BeyondTheRing", 10, 4, 200},
                      StrayCase{"AlreadyPassed", 20, 10, 3},
                      StrayCase{"NextToBeSent", 10, 4, 11}),
    [](const auto& info) { return std::string(info.param.name); });

// Random bytes from a peer that has lost its framing may read as any acknowledgement at all;
// whatever they are, a data input afterwards is sent or, past a full window, closes: the module
// is never switched off by what it read.
TEST_F(NetClientWire, NoAcknowledgementSwitchesTheModuleOff) {
  std::string everyNumber;
  for (int s = 1; s <= 255; ++s) everyNumber += bytes({s, 0});
  h.sendData(0, "a");
  ASSERT_TRUE(peer.send(everyNumber));
  // Read once the acknowledgement of the peer's own message comes back after them.
  ASSERT_TRUE(peer.send(peerMessage(1, 1, "mark")));
  ASSERT_TRUE(waitForDeliveries(1));
  EXPECT_EQ(h.net->ackSequence, 1);
  EXPECT_EQ(counter(*h.net, "stray acknowledgements"), 254u);
  for (int i = 0; i < JNetClientObj::WINDOW - 1; ++i) h.sendData(0, "b");
  EXPECT_EQ(h.net->state, 2);
  EXPECT_EQ(counter(*h.net, "sent"), static_cast<std::uint64_t>(JNetClientObj::WINDOW));
}

TEST_F(NetClientWire, OutputsAtOrAboveTheCountGiveNothingAndDroppedSlotsComeBack) {
  ASSERT_TRUE(peer.send(peerMessage(1, 4, "four")));
  ASSERT_TRUE(waitForDeliveries(1));
  h.setCount(2);
  JBlock read = JBlock::fromString("untouched");
  JLinkObj probe(h.net, 3, h.sink, 0);
  h.net->access(3, probe, JBlockData(read));
  EXPECT_EQ(read.str(), "untouched");
  h.setCount(4);
  h.net->access(3, probe, JBlockData(read));
  EXPECT_EQ(read.str(), std::string("four") + '\0');
}

TEST_F(NetClientWire, SlotsReadAfterResetAreEmpty) {
  ASSERT_TRUE(peer.send(peerMessage(1, 1, "gone")));
  ASSERT_TRUE(waitForDeliveries(1));
  h.net->reset();
  JBlock read = JBlock::fromString("x");
  JLinkObj probe(h.net, 0, h.sink, 0);
  h.net->access(0, probe, JBlockData(read));
  EXPECT_EQ(read.size(), 0);
}

}  // namespace
}  // namespace jtest::net
