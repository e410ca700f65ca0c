#include "JSocketInputStream.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "JException.h"
#include "JSocketState.h"

namespace {

// Bytes asked of the socket at a time while a string is assembled.
constexpr int kReceiveChunk = 4096;

}  // namespace

struct JInputStreamState {
  std::mutex mutex;  // one read at a time
  std::optional<JSocket> socket;
  // Bytes received but not yet delivered: those from `start` to `end`. The vector's size is its
  // room, grown (and zeroed) only when a receive needs more room than it has, so a receive does
  // not clear the room it is about to fill. A string read never lets more than MAX_STRING + 1 +
  // kReceiveChunk bytes gather here.
  std::vector<char> buffer;
  std::size_t start = 0;
  std::size_t end = 0;
  bool overlong = false;  // a string read found no zero in time; the framing is lost
  bool waitAfterShortReads = false;
  bool lastReceiveShort = false;  // the latest socket read brought less than it asked for
  // wakeForMessagesOf: the bytes a wait at a string's start asks for while short messages keep
  // coming, and the longest such wait; the socket's mark as last set.
  int messageBytes = 1;
  int lullMs = -1;
  bool shortOnesComing = false;
  int readableAt = 1;

  // Reads the socket, first waiting for it when the latest read found it drained.
  int receive(JSocketState& from, char* into, int capacity, bool atStringStart) {
    setMark(from, atStringStart && shortOnesComing ? messageBytes : 1);
    bool waitFirst = waitAfterShortReads && lastReceiveShort;
    for (;;) {
      const int got = from.receiveWithin(into, capacity, waitFirst, readableAt > 1 ? lullMs : -1);
      if (got > 0) {
        lastReceiveShort = got < capacity;
        // A message shorter than those that must be taken at once came alone, or waited out
        // the lull: more like it are likely to follow.
        if (atStringStart && got < messageBytes) shortOnesComing = true;
        return got;
      }
      // A lull with nothing at all: the short messages have stopped.
      shortOnesComing = false;
      setMark(from, 1);
      waitFirst = true;
    }
  }

  void setMark(JSocketState& from, int bytes) {
    if (bytes == readableAt) return;
    if (from.setReadableAt(bytes)) {
      readableAt = bytes;
      return;
    }
    // A mark left up would hold back the last byte or two of a message for good.
    if (bytes == 1) throw new JException("read: the socket's readable mark could not be lowered");
    messageBytes = 1;  // the system cannot: every wait wakes at the first byte
  }

  std::size_t buffered() const { return end - start; }
  void consume(std::size_t n) {
    start += n;
    if (start == end) start = end = 0;
  }
  void drop() { start = end = 0; }
  // Moves what is buffered to the front and makes room for `more` bytes after it.
  char* roomFor(std::size_t more) {
    if (start > 0) {
      std::memmove(buffer.data(), buffer.data() + start, buffered());
      end -= start;
      start = 0;
    }
    if (buffer.size() < end + more) buffer.resize(end + more);
    return buffer.data() + end;
  }
};

JSocketInputStream::JSocketInputStream() : JReference(std::make_shared<JInputStreamState>()) {}

JSocketInputStream::JSocketInputStream(const JSocket& socket) : JReference(std::make_shared<JInputStreamState>()) {
  referent()->socket = socket;
}

JSocketInputStream::~JSocketInputStream() = default;

int JSocketInputStream::read(JString& message) {
  auto state = referent();
  std::lock_guard<std::mutex> guard(state->mutex);
  JSocketState& socket = jhost::attachedSocketState(state->socket, "string read");
  if (state->overlong) throw new JException("string read after an overlong string: the stream must be reopened");
  std::size_t searched = 0;  // bytes already known to hold no zero
  for (;;) {
    const char* first = state->buffer.data() + state->start;
    const void* zero = state->buffered() > searched ? std::memchr(first + searched, 0, state->buffered() - searched) : nullptr;
    const std::size_t length =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - first) : state->buffered();
    if (length > static_cast<std::size_t>(MAX_STRING)) {
      state->overlong = true;
      state->drop();
      throw new JException("string read: more than " + std::to_string(MAX_STRING) + " bytes without a zero byte");
    }
    if (zero != nullptr) {
      message = JString(first, static_cast<int>(length), 0);
      state->consume(length + 1);
      return static_cast<int>(length);
    }
    searched = state->buffered();
    // Compacted before it grows, so the buffer stays bounded however many strings pass through.
    const bool atStringStart = state->buffered() == 0;
    char* into = state->roomFor(kReceiveChunk);
    state->end += static_cast<std::size_t>(state->receive(socket, into, kReceiveChunk, atStringStart));
  }
}

int JSocketInputStream::read(JBlock& block) {
  auto state = referent();
  std::lock_guard<std::mutex> guard(state->mutex);
  JSocketState& socket = jhost::attachedSocketState(state->socket, "block read");
  const int capacity = block.size();
  if (capacity == 0) return 0;
  char* into = block;
  int delivered = 0;
  if (state->buffered() > 0) {
    delivered = static_cast<int>(std::min<std::size_t>(state->buffered(), static_cast<std::size_t>(capacity)));
    std::memcpy(into, state->buffer.data() + state->start, static_cast<std::size_t>(delivered));
    state->consume(static_cast<std::size_t>(delivered));
  } else {
    delivered = state->receive(socket, into, capacity, false);
  }
  block.setSize(delivered);
  return delivered;
}

bool JSocketInputStream::hasString() const {
  auto state = referent();
  std::lock_guard<std::mutex> guard(state->mutex);
  if (!state->socket || state->overlong || state->buffered() == 0) return false;
  // What a string read leaves is less than one receive chunk, far below MAX_STRING, so a zero
  // found here ends a string that the read returns.
  return std::memchr(state->buffer.data() + state->start, 0, state->buffered()) != nullptr;
}

std::size_t JSocketInputStream::buffered() const {
  auto state = referent();
  std::lock_guard<std::mutex> guard(state->mutex);
  return state->socket ? state->buffered() : 0;
}

void JSocketInputStream::waitAfterShortReads() {
  auto state = referent();
  std::lock_guard<std::mutex> guard(state->mutex);
  state->waitAfterShortReads = true;
}

void JSocketInputStream::wakeForMessagesOf(int bytes, int lullMs) {
  auto state = referent();
  std::lock_guard<std::mutex> guard(state->mutex);
  state->messageBytes = bytes < 1 ? 1 : bytes;
  state->lullMs = lullMs < 0 ? 0 : lullMs;
}

const char* JSocketInputStream::className() const { return "JSocketInputStream"; }

JObject* JSocketInputStream::clone() const { return new JSocketInputStream(*this); }
