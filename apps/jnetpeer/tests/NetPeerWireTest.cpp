/*
 * Checks the byte layout in both directions: what the encoders produce for each kind of message,
 * and how ClientStreamParser turns a client's byte stream back into events. The encoder test
 * compares with literal bytes, which matters because the parser tests build most of their streams
 * with those same encoders. The parser is used as feed() followed by next() until it reports none,
 * and its tests vary where the stream is cut, break the framing and measure how much is held back.
 */
#include "NetPeerWire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JDataType.h"
#include "JInteger.h"
#include "RawClient.h"

using namespace std::string_literals;
using namespace jnetpeer;

TEST(NetPeerWire, TypeCodesAndRadixAgreeWithTheHost) {
  // The module recognises a typed payload by these codes and parses the count in this radix.
  ASSERT_EQ(JDataType::bstr.length(), 2);
  EXPECT_EQ(static_cast<unsigned char>(JDataType::bstr[0]), kTypedBytes);
  EXPECT_EQ(static_cast<unsigned char>(JDataType::bstr[1]), kTypedBlock);
  EXPECT_EQ(JDataType::convertBase, 10);
}

TEST(NetPeerWire, EncodesEveryMessageKindByteForByte) {
  struct Case {
    const char* name;
    std::string encoded;
    std::string expected;
  };
  // A data message starts with a two-byte length, low byte first, that counts sequence, channel
  // and payload: "ABC" gives 5, an empty block 2. A length of 257 is 01 01, so its low byte alone
  // looks like an acknowledgement of 1, which is 01 00. The delivered forms are the peer's
  // messages without the leading 01 and channel byte. Literals are split where the next character
  // is a hex digit, which the escape would otherwise swallow.
  const std::vector<Case> cases = {
      {"module data ABC on channel 1", encodeDataMessage(1, 1, "ABC"), "\x05\x00\x01\x01" "ABC"s},
      {"module empty block", encodeDataMessage(7, 3, ""), "\x02\x00\x07\x03"s},
      {"module length 257 is not an ack", encodeDataMessage(1, 1, std::string(255, 'x')),
       "\x01\x01\x01\x01"s + std::string(255, 'x')},
      {"peer text hello on channel 2", encodeText(2, "hello"), "\x01\x02hello\x00"s},
      {"peer empty text", encodeText(5, ""), "\x01\x05\x00"s},
      {"peer typed bytes", encodeTyped(1, kTypedBytes, "a\0b\0"s), "\x01\x01\x02" "4\x00" "a\0b\0"s},
      {"peer typed block, no bytes", encodeTyped(9, kTypedBlock, ""), "\x01\x09\x03" "0\x00"s},
      {"ack of 128", encodeAck(128), "\x80\x00"s},
      {"delivered text", deliveredText("hello"), "hello\x00"s},
      {"delivered typed", deliveredTyped(kTypedBytes, "\0\1"s), "\x02" "2\x00\x00\x01"s},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(c.encoded), hex(c.expected)) << c.name;
}

TEST(NetPeerWire, TypedCountIsTheDecimalTextTheModuleParses) {
  const std::string bytes(123456, '\0');
  const std::string message = encodeTyped(1, kTypedBytes, bytes);
  // The search starts after the 01, channel and type bytes. Six digits fill positions 3 to 8, so
  // the zero is found at 9 and the payload starts at 10, although the payload is itself all zeros.
  const std::size_t zero = message.find('\0', 3);
  ASSERT_NE(zero, std::string::npos);
  const JInteger count(JString::fromStd(message.substr(3, zero - 3)), JDataType::convertBase);
  EXPECT_EQ(count.value(), 123456);
  EXPECT_EQ(message.size() - zero - 1, bytes.size());
}

TEST(NetPeerWire, FitsTextOnlyWhatTheModuleReadsAsText) {
  struct Case {
    std::string payload;
    bool fits;
  };
  // A zero is refused anywhere, but the type codes 02 and 03 only as the first byte, so "x\x02"
  // still fits. The length limit itself is allowed.
  const std::vector<Case> cases = {
      {"", true},
      {"hello", true},
      {"\x01\x04 control bytes are fine", true},
      {"a\0b"s, false},
      {"\x02" "12", false},
      {"\x03", false},
      {"x\x02", true},
      {std::string(kMaxTextPayload, 'a'), true},
      {std::string(kMaxTextPayload + 1, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(fitsText(c.payload), c.fits) << hex(c.payload.substr(0, 8));
}

// The number after 128 is 1, not 0, which the parser rejects as a sequence.
TEST(NetPeerWire, SequenceNumbersWrapAfter128) {
  EXPECT_EQ(nextSequence(1), 2);
  EXPECT_EQ(nextSequence(127), 128);
  EXPECT_EQ(nextSequence(128), 1);
}

namespace {

// Feeds `stream` in pieces of `piece` bytes and collects every event.
std::vector<ClientEvent> parseInPieces(const std::string& stream, std::size_t piece) {
  ClientStreamParser parser;
  std::vector<ClientEvent> events;
  // The piece size must be above zero, or the loop would not advance.
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    parser.feed(stream.data() + at, std::min(piece, stream.size() - at));
    // One feed can complete several messages, so events are drained until none is left before more
    // bytes go in.
    for (ClientEvent e = parser.next(); e.kind != ClientEvent::none; e = parser.next()) {
      events.push_back(e);
      // An error is returned again by each later next(), so without this return the loop would not
      // end.
      if (e.kind == ClientEvent::error) return events;
    }
  }
  return events;
}

}  // namespace

TEST(NetPeerClientStream, SplitsAcksAndDataMessagesWhereverTheBytesBreak) {
  const std::string stream = encodeDataMessage(1, 1, "ABC") + encodeAck(1) +
                             encodeDataMessage(128, 3, "") + encodeAck(1) + encodeAck(1) +
                             encodeDataMessage(2, 1, std::string(255, 'x')) +
                             encodeDataMessage(3, 128, "a\0\1\0"s) +
                             encodeDataMessage(4, 2, std::string(kMaxDataPayload, 'z'));
  // One byte at a time splits even the two-byte length, 7 ends exactly at the end of the first
  // message (2 + 2 + 3 bytes), and the full size delivers all eight events from one feed.
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                            std::size_t{4096}, stream.size()}) {
    const std::vector<ClientEvent> events = parseInPieces(stream, piece);
    // This has to stop the test on a wrong count, because the checks below index up to events[7].
    ASSERT_EQ(events.size(), 8u) << "piece " << piece;
    const std::vector<int> kinds = {ClientEvent::data, ClientEvent::ack,  ClientEvent::data,
                                    ClientEvent::ack,  ClientEvent::ack,  ClientEvent::data,
                                    ClientEvent::data, ClientEvent::data};
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(events[i].kind, kinds[i]) << i;
    EXPECT_EQ(events[0].sequence, 1);
    EXPECT_EQ(events[0].channel, 1);
    EXPECT_EQ(events[0].payload, "ABC");
    EXPECT_EQ(events[2].sequence, 128);
    EXPECT_EQ(events[2].channel, 3);
    EXPECT_EQ(events[2].payload, "");
    EXPECT_EQ(events[5].payload, std::string(255, 'x'));
    EXPECT_EQ(events[6].channel, 128);
    EXPECT_EQ(events[6].payload, "a\0\1\0"s);
    EXPECT_EQ(events[7].payload.size(), kMaxDataPayload);
  }
}

TEST(NetPeerClientStream, BrokenFramingIsAnErrorThatSticks) {
  struct Case {
    const char* name;
    std::string stream;
  };
  const std::vector<Case> cases = {
      {"length 0", "\x00\x00"s},
      {"sequence 0", "\x03\x00\x00\x01x"s},
      {"sequence 129", "\x03\x00\x81\x01x"s},
      {"channel 0", "\x03\x00\x05\x00x"s},
      {"after a good message", encodeDataMessage(1, 1, "ok") + "\x00\x00"s},
  };
  for (const Case& c : cases) {
    ClientStreamParser parser;
    parser.feed(c.stream.data(), c.stream.size());
    ClientEvent e = parser.next();
    // Only the last case has a valid message in front; its data event is skipped to reach the
    // error.
    if (e.kind == ClientEvent::data) e = parser.next();
    EXPECT_EQ(e.kind, ClientEvent::error) << c.name;
    EXPECT_FALSE(e.reason.empty()) << c.name;
    EXPECT_TRUE(parser.failed()) << c.name;
    // Nothing after the break is trusted, not even a well-formed message.
    const std::string good = encodeDataMessage(1, 1, "ok");
    parser.feed(good.data(), good.size());
    EXPECT_EQ(parser.next().kind, ClientEvent::error) << c.name;
    // Bytes fed after the failure are dropped rather than stored, so a broken stream cannot make
    // the parser grow.
    EXPECT_EQ(parser.pending(), 0u) << c.name;
  }
}

TEST(NetPeerClientStream, HoldsNoMoreThanOneMessageWhileItArrives) {
  ClientStreamParser parser;
  const std::string stream = encodeDataMessage(9, 1, std::string(kMaxDataPayload, 'm'));
  std::size_t most = 0;
  for (std::size_t at = 0; at < stream.size(); at += 1000) {
    parser.feed(stream.data() + at, std::min<std::size_t>(1000, stream.size() - at));
    // Measured between feed() and next(), when the buffer is at its fullest, so the peak includes
    // the complete message.
    most = std::max(most, parser.pending());
    // The last piece completes the message, so it is left out here and its data event is taken
    // after the loop.
    if (at + 1000 < stream.size()) {
      EXPECT_EQ(parser.next().kind, ClientEvent::none);
    }
  }
  EXPECT_EQ(parser.next().kind, ClientEvent::data);
  EXPECT_LE(most, stream.size());
  // Taking the event also releases the bytes it came from.
  EXPECT_EQ(parser.pending(), 0u);
}
