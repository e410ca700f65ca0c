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
  // Bytes received but not yet delivered, from `start` on. A string read never lets more than
  // MAX_STRING + 1 + kReceiveChunk bytes gather here.
  std::vector<char> buffer;
  std::size_t start = 0;
  bool overlong = false;  // a string read found no zero in time; the framing is lost
  bool waitAfterShortReads = false;
  bool lastReceiveShort = false;  // the latest socket read brought less than it asked for

  // Reads the socket, first waiting for it when the latest read found it drained.
  int receive(JSocketState& from, char* into, int capacity) {
    const int got = from.receiveSome(into, capacity, waitAfterShortReads && lastReceiveShort);
    lastReceiveShort = got < capacity;
    return got;
  }

  std::size_t buffered() const { return buffer.size() - start; }
  void consume(std::size_t n) {
    start += n;
    if (start == buffer.size()) {
      buffer.clear();
      start = 0;
    }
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
      state->buffer.clear();
      state->start = 0;
      throw new JException("string read: more than " + std::to_string(MAX_STRING) + " bytes without a zero byte");
    }
    if (zero != nullptr) {
      message = JString(first, static_cast<int>(length), 0);
      state->consume(length + 1);
      return static_cast<int>(length);
    }
    searched = state->buffered();
    // Compact before growing so the buffer stays bounded however many strings pass through.
    if (state->start > 0) {
      state->buffer.erase(state->buffer.begin(), state->buffer.begin() + static_cast<std::ptrdiff_t>(state->start));
      state->start = 0;
    }
    const std::size_t had = state->buffer.size();
    state->buffer.resize(had + kReceiveChunk);
    int got = 0;
    try {
      got = state->receive(socket, state->buffer.data() + had, kReceiveChunk);
    } catch (JException*) {
      state->buffer.resize(had);
      throw;
    }
    state->buffer.resize(had + static_cast<std::size_t>(got));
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
    delivered = state->receive(socket, into, capacity);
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

const char* JSocketInputStream::className() const { return "JSocketInputStream"; }

JObject* JSocketInputStream::clone() const { return new JSocketInputStream(*this); }
