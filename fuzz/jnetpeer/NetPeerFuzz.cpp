// The peer's parser of a client's stream (ClientStreamParser) under untrusted bytes.
//
// Each input picks one of two modes:
//   random   the input's bytes are the stream, fed in pieces of random size. Every event must
//            make sense on its own, the parser must never hold a complete message it has not
//            handed out, an error must stick, and the events must be exactly those of the same
//            bytes fed in one piece: where the stream breaks must not change what it means.
//   framed   the input describes acknowledgements and data messages (up to the largest
//            payload), framed here from the byte layout alone, then cut anywhere. The parser
//            must give back exactly those messages, no error, and hold nothing at the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "NetPeerWire.h"

using jnetpeer::ClientEvent;
using jnetpeer::ClientStreamParser;

namespace {

// The most a parser may hold once it has handed out every complete event: all of one message
// but its last byte (a two-byte length and a length of at most 65,535, less one).
constexpr std::size_t kMostHeld = 2 + 65535 - 1;

[[noreturn]] void failWith(const char* what) {
  std::fprintf(stderr, "jnetpeer_fuzz: %s\n", what);
  __builtin_trap();
}

bool sameEvent(const ClientEvent& a, const ClientEvent& b) {
  return a.kind == b.kind && a.sequence == b.sequence && a.channel == b.channel &&
         a.payload == b.payload && a.reason == b.reason;
}

bool sameEvents(const std::vector<ClientEvent>& a, const std::vector<ClientEvent>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameEvent(a[i], b[i])) return false;
  }
  return true;
}

// One event as the protocol allows it: an acknowledgement is always of the peer's number 1; a
// data message has a sequence number 1..128, a nonzero channel and a payload its length can say.
void checkEvent(const ClientEvent& event) {
  switch (event.kind) {
    case ClientEvent::ack:
      if (event.sequence != jnetpeer::kPeerSequence) failWith("acknowledgement of a number not 1");
      return;
    case ClientEvent::data:
      if (event.sequence < 1 || event.sequence > jnetpeer::kMaxSequence) {
        failWith("data message with a sequence number outside 1..128");
      }
      if (event.channel == 0) failWith("data message on channel 0");
      if (event.payload.size() > jnetpeer::kMaxDataPayload) failWith("payload longer than 65,533");
      return;
    case ClientEvent::error:
      if (event.reason.empty()) failWith("error without a reason");
      return;
    case ClientEvent::none:
      failWith("drained an event of kind none");
  }
}

// Takes every complete event; stops after an error, which would repeat forever.
void drain(ClientStreamParser& parser, std::vector<ClientEvent>& events) {
  for (ClientEvent event = parser.next(); event.kind != ClientEvent::none; event = parser.next()) {
    checkEvent(event);
    const bool error = event.kind == ClientEvent::error;
    events.push_back(std::move(event));
    if (error) return;
  }
}

// What the parser held after the last piece, beside the events.
struct Parsed {
  std::vector<ClientEvent> events;
  std::size_t heldAtEnd = 0;
};

// Feeds `stream` in the given pieces (the rest in one when they run out), draining after each,
// and checks what the parser holds between pieces.
Parsed parseInPieces(const std::string& stream, const std::vector<std::size_t>& cuts) {
  ClientStreamParser parser;
  Parsed parsed;
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    const std::size_t piece = i < cuts.size() ? cuts[i] : stream.size() - at;
    const std::size_t size = std::min(piece, stream.size() - at);
    const bool wasFailed = parser.failed();
    parser.feed(stream.data() + at, size);
    at += size;
    if (wasFailed) {
      // Sticky: what comes after an error is not taken in, and the error stays.
      if (parser.pending() != 0) failWith("took bytes in after an error");
      if (parser.next().kind != ClientEvent::error) failWith("error did not stick");
      continue;
    }
    drain(parser, parsed.events);
    if (parser.pending() > kMostHeld) failWith("holds more than one message");
    if (parser.failed()) {
      if (parser.pending() != 0) failWith("holds bytes after an error");
      if (parsed.events.empty() || parsed.events.back().kind != ClientEvent::error) {
        failWith("failed without handing out an error");
      }
    }
  }
  parsed.heldAtEnd = parser.pending();
  return parsed;
}

std::vector<ClientEvent> parseInOnePiece(const std::string& stream) {
  ClientStreamParser parser;
  std::vector<ClientEvent> events;
  parser.feed(stream.data(), stream.size());
  drain(parser, events);
  if (parser.pending() > kMostHeld) failWith("holds more than one message after one piece");
  return events;
}

// Piece sizes: mostly short, so that lengths and headers break in every place, sometimes long
// enough to carry a large message in one piece. Zero-length pieces are fed too.
std::vector<std::size_t> consumeCuts(FuzzedDataProvider& input, std::size_t total) {
  std::vector<std::size_t> cuts;
  std::size_t covered = 0;
  while (covered < total && input.remaining_bytes() > 0) {
    const std::size_t cut = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(0, 8)
                                                : input.ConsumeIntegralInRange<std::size_t>(0, 70000);
    cuts.push_back(cut);
    covered += cut;
  }
  return cuts;
}

void fuzzRandomBytes(FuzzedDataProvider& input) {
  const std::string stream = input.ConsumeRandomLengthString(1 << 18);
  const std::vector<std::size_t> cuts = consumeCuts(input, stream.size());
  const std::vector<ClientEvent> whole = parseInOnePiece(stream);
  const Parsed pieces = parseInPieces(stream, cuts);
  if (!sameEvents(whole, pieces.events)) failWith("the cuts changed what the stream means");
}

// What a module writes, from the byte layout: acknowledgement 01 00; data message
// [length u16 LE][sequence][channel][payload] with length = payload + 2.
void appendAck(std::string& stream) { stream.append("\x01\x00", 2); }

void appendData(std::string& stream, unsigned char sequence, unsigned char channel,
                const std::string& payload) {
  const std::size_t length = payload.size() + 2;
  stream += static_cast<char>(length & 0xff);
  stream += static_cast<char>(length >> 8);
  stream += static_cast<char>(sequence);
  stream += static_cast<char>(channel);
  stream += payload;
}

void fuzzFramedMessages(FuzzedDataProvider& input) {
  std::string stream;
  std::vector<ClientEvent> expected;
  const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 64);
  for (std::size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    ClientEvent event;
    if (input.ConsumeBool()) {
      event.kind = ClientEvent::ack;
      event.sequence = jnetpeer::kPeerSequence;
      appendAck(stream);
    } else {
      event.kind = ClientEvent::data;
      event.sequence = input.ConsumeIntegralInRange<unsigned char>(1, jnetpeer::kMaxSequence);
      event.channel = input.ConsumeIntegralInRange<unsigned char>(1, 255);
      if (input.ConsumeIntegralInRange<int>(0, 15) == 0) {
        // Long payloads would need long inputs; a size and one repeated byte reach the limit.
        const std::size_t size = input.ConsumeIntegralInRange<std::size_t>(0, jnetpeer::kMaxDataPayload);
        event.payload.assign(size, static_cast<char>(input.ConsumeIntegral<unsigned char>()));
      } else {
        event.payload = input.ConsumeRandomLengthString(300);
      }
      appendData(stream, event.sequence, event.channel, event.payload);
    }
    expected.push_back(std::move(event));
  }
  const std::vector<std::size_t> cuts = consumeCuts(input, stream.size());
  const Parsed parsed = parseInPieces(stream, cuts);
  if (!sameEvents(parsed.events, expected)) failWith("well-formed messages came out different");
  if (parsed.heldAtEnd != 0) failWith("holds bytes after the last whole message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    fuzzFramedMessages(input);
  } else {
    fuzzRandomBytes(input);
  }
  return 0;
}
