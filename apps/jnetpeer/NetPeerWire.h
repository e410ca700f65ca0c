// The bytes between a socket client module and its peer, seen from the peer's side, and a parser
// for the stream a client sends. docs/protocol.md describes every byte; this file is the one
// place in jnetpeer that knows them.
//
// Client to peer: data messages [length u16 LE][sequence][channel][payload] with length =
// payload + 2, and acknowledgements [sequence][0] of the peer's messages. The peer numbers every
// message of its own 1, so an acknowledgement is always the two bytes 01 00, which no data
// message can start with (its length is at least 2).
//
// Peer to client: the channel-count byte once, acknowledgements [sequence][0], and messages
// [1][channel][text][0] or, for bytes that may hold zeros, [1][channel][type][count][0] followed
// by exactly count raw bytes (type one of the typed-payload codes, count in decimal text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jnetpeer {

// The sequence number the peer gives every message of its own.
inline constexpr unsigned char kPeerSequence = 1;
// The module reads a peer message as one string of at most this many bytes before its zero.
inline constexpr std::size_t kMaxStringBytes = 65535;
// Longest text payload: the string also holds the sequence and channel bytes.
inline constexpr std::size_t kMaxTextPayload = kMaxStringBytes - 2;
// Largest raw byte count of one typed payload that a module accepts.
inline constexpr std::size_t kMaxTypedCount = 16u * 1024u * 1024u;
// Largest payload of a client's data message: the 16-bit length also counts sequence and channel.
inline constexpr std::size_t kMaxDataPayload = 65535 - 2;
// Sequence numbers of data messages run 1..128.
inline constexpr int kMaxSequence = 128;

// Typed-payload codes: 0x02 carries a byte stream's chunk, 0x03 a structured block.
inline constexpr unsigned char kTypedBytes = 0x02;
inline constexpr unsigned char kTypedBlock = 0x03;

// The successor of a sequence number: 1, 2, ..., 128, 1, ...
constexpr int nextSequence(int s) { return s % kMaxSequence + 1; }

// True when `payload` can travel as a text message: no zero byte, not starting with a typed-
// payload code, and short enough for the module's string read.
bool fitsText(std::string_view payload);
// True for a byte that opens a typed payload.
bool isTypeCode(unsigned char byte);

// [1][channel][payload][0]. The caller has checked fitsText.
std::string encodeText(unsigned char channel, std::string_view payload);
// [1][channel][type][count in decimal][0] followed by the raw bytes.
std::string encodeTyped(unsigned char channel, unsigned char type, std::string_view bytes);
// [sequence][0]: the peer's acknowledgement of a client's data message.
std::string encodeAck(unsigned char sequence);
// What the module writes for one block: [length u16 LE][sequence][channel][payload]. For raw
// test clients and benchmarks that stand in for a module.
std::string encodeDataMessage(unsigned char sequence, unsigned char channel,
                              std::string_view payload);
// What the module delivers on its output for a peer message: the text and its zero, or the
// typed header, its zero and the raw bytes.
std::string deliveredText(std::string_view payload);
std::string deliveredTyped(unsigned char type, std::string_view bytes);

// One event of a client's stream.
struct ClientEvent {
  enum Kind { none, ack, data, error };
  Kind kind = none;
  unsigned char sequence = 0;
  unsigned char channel = 0;
  std::string payload;  // data only
  std::string reason;   // error only
};

// Splits a client's byte stream into acknowledgements and data messages. Bytes may arrive in
// any pieces. Memory stays below one message (at most 65,537 bytes). After an error the parser
// stays in error: the stream has lost its framing and nothing after it can be trusted.
class ClientStreamParser {
 public:
  // Appends bytes to what is pending.
  void feed(const char* bytes, std::size_t size);
  // The next complete event, or one of kind `none` when more bytes are needed.
  ClientEvent next();
  bool failed() const { return failed_; }
  // Bytes held that do not yet make an event.
  std::size_t pending() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  bool failed_ = false;
  std::string reason_;
};

}  // namespace jnetpeer
