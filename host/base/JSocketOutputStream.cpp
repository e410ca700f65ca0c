#include "JSocketOutputStream.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "JException.h"
#include "JSocketState.h"

namespace {

std::atomic<int> writeTimeoutMs{2000};

}  // namespace

struct JOutputStreamState {
  std::mutex mutex;  // whole messages: two writers never interleave their bytes
  std::optional<JSocket> socket;
};

JSocketOutputStream::JSocketOutputStream() : JReference(std::make_shared<JOutputStreamState>()) {}

JSocketOutputStream::JSocketOutputStream(const JSocket& socket) : JReference(std::make_shared<JOutputStreamState>()) {
  referent()->socket = socket;
}

JSocketOutputStream::~JSocketOutputStream() = default;

int JSocketOutputStream::write(const JBlock& block) { return writeWithin(block, -1); }

// Negative means "no limit" to writeWithin, so a caller's -5 is passed on as 0 and never turns
// into an unbounded write.
int JSocketOutputStream::write(const JBlock& block, int limitMs) { return writeWithin(block, limitMs < 0 ? 0 : limitMs); }

int JSocketOutputStream::writeWithin(const JBlock& block, int limitMs) {
  auto state = referent();
  std::lock_guard<std::mutex> guard(state->mutex);
  JSocketState& socket = jhost::attachedSocketState(state->socket, "block write");
  // A snapshot of the block, so that a handle replaced meanwhile cannot free the bytes mid-write.
  auto bytes = block.referent();
  socket.sendAll(bytes->data, bytes->size, writeTimeoutMs.load(), limitMs);
  return bytes->size;
}

void JSocketOutputStream::setWriteTimeout(int ms) { writeTimeoutMs.store(ms < 0 ? 0 : ms); }

int JSocketOutputStream::writeTimeout() { return writeTimeoutMs.load(); }

const char* JSocketOutputStream::className() const { return "JSocketOutputStream"; }

JObject* JSocketOutputStream::clone() const { return new JSocketOutputStream(*this); }
