/*
 * Builds and reads the byte sequences exchanged by a client and its peer. The encoders return
 * complete messages as strings that may contain zero bytes, so callers must go by their size. The
 * parser takes arbitrary pieces through feed() and gives back events through next(), which is
 * called until it reports none. Both work on one buffer and a read offset; a framing error empties
 * the buffer and is then reported again by later calls.
 */
#include "NetPeerWire.h"

#include <algorithm>

namespace jnetpeer {

bool isTypeCode(unsigned char byte) { return byte == kTypedBytes || byte == kTypedBlock; }

bool fitsText(std::string_view payload) {
  if (payload.size() > kMaxTextPayload) return false;
  if (payload.find('\0') != std::string_view::npos) return false;
  // The empty test comes first because front() needs at least one byte.
  return payload.empty() || !isTypeCode(static_cast<unsigned char>(payload.front()));
}

std::string encodeText(unsigned char channel, std::string_view payload) {
  std::string message;
  message.reserve(payload.size() + 3);
  message += static_cast<char>(kPeerSequence);
  message += static_cast<char>(channel);
  message.append(payload);
  message += '\0';
  return message;
}

// Channel 2, type 2 and the bytes 00 01 give 01 02 02 32 00 00 01, where 32 is the digit "2". The
// count lets a reader pass over zeros in the raw bytes.
std::string encodeTyped(unsigned char channel, unsigned char type, std::string_view bytes) {
  std::string message;
  const std::string count = std::to_string(bytes.size());
  message.reserve(bytes.size() + count.size() + 4);
  message += static_cast<char>(kPeerSequence);
  message += static_cast<char>(channel);
  message += static_cast<char>(type);
  message += count;
  message += '\0';
  message.append(bytes);
  return message;
}

std::string encodeAck(unsigned char sequence) {
  // Braces make a string of these two characters; parentheses would take the first as a repeat
  // count.
  return std::string{static_cast<char>(sequence), '\0'};
}

// The payload must not exceed kMaxDataPayload, as just 16 bits of the length are written. "ABC"
// with sequence 1 and channel 1 becomes 05 00 01 01 41 42 43.
std::string encodeDataMessage(unsigned char sequence, unsigned char channel,
                              std::string_view payload) {
  const std::size_t length = payload.size() + 2;
  std::string message;
  message.reserve(length + 2);
  message += static_cast<char>(length & 0xff);
  message += static_cast<char>((length >> 8) & 0xff);
  message += static_cast<char>(sequence);
  message += static_cast<char>(channel);
  message.append(payload);
  return message;
}

std::string deliveredText(std::string_view payload) {
  std::string block(payload);
  block += '\0';
  return block;
}

std::string deliveredTyped(unsigned char type, std::string_view bytes) {
  std::string block;
  block += static_cast<char>(type);
  block += std::to_string(bytes.size());
  block += '\0';
  block.append(bytes);
  return block;
}

void ClientStreamParser::feed(const char* bytes, std::size_t size) {
  if (failed_ || size == 0) return;
  // Drop what has been consumed before growing, so the buffer never holds more than one
  // message and the piece being added.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes, size);
}

ClientEvent ClientStreamParser::next() {
  ClientEvent event;
  if (failed_) {
    event.kind = ClientEvent::error;
    event.reason = reason_;
    return event;
  }
  const std::size_t available = buffer_.size() - start_;
  if (available < 2) return event;
  const auto* head = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
  // This test must precede the length check: read as a length, 01 00 is 1 and would be rejected.
  if (head[0] == kPeerSequence && head[1] == 0) {
    start_ += 2;
    event.kind = ClientEvent::ack;
    event.sequence = kPeerSequence;
    return event;
  }
  const std::size_t length = head[0] | (static_cast<std::size_t>(head[1]) << 8);
  // Keeps the reason for later calls and drops the pending bytes, so pending() becomes 0.
  auto fail = [&](std::string reason) {
    failed_ = true;
    reason_ = std::move(reason);
    buffer_.clear();
    start_ = 0;
    event.kind = ClientEvent::error;
    event.reason = reason_;
    return event;
  };
  if (length < 2) {
    return fail("message length " + std::to_string(length) + " is below 2 and not an acknowledgement");
  }
  // Nothing has been consumed yet, so the next call reads the same header again once more bytes
  // are there.
  if (available < 2 + length) return event;
  const unsigned char sequence = head[2];
  const unsigned char channel = head[3];
  if (sequence < 1 || sequence > kMaxSequence) {
    return fail("sequence number " + std::to_string(sequence) + " is outside 1..128");
  }
  if (channel == 0) return fail("data message on channel 0");
  event.kind = ClientEvent::data;
  event.sequence = sequence;
  event.channel = channel;
  // The payload starts after two length bytes, the sequence and the channel. For length 5 it is 3
  // bytes, and the offset moves on by 7; length 2 gives an empty payload.
  event.payload.assign(buffer_, start_ + 4, length - 2);
  start_ += 2 + length;
  return event;
}

}  // namespace jnetpeer
