/*
 * Runs serial lines, pseudo-terminals and byte streams behind one shared state, so copies of a
 * handle read, write and close the same port. Reads and writes register as users, take the line
 * and wake handles under the mutex and then block without holding it. That lets close() get the
 * mutex, mark the port closed, wake the blocked calls, wait until the user count is zero and only
 * then release the handles. Once closed, a port stays closed.
 */
#include "JSerialPort.h"

#include <chrono>
#include <memory>
#include <new>
#include <utility>

#include "JSerialPortState.h"
#include "platform/ReadinessPlatform.h"

namespace platform = jhost::platform;

namespace {

using platform::SerialStatus;

// Counts a read or write as a user of the port while it runs, so close() waits for it.
class Use {
 public:
  // The count goes up last: when a check throws, the object was never built, so its destructor
  // does not run and the count stays right.
  Use(JSerialPortState& state, const char* what) : state_(state) {
    std::lock_guard<std::mutex> lock(state_.mutex);
    if (state_.closed) throw new JException(std::string(what) + " on the closed serial port " + state_.path);
    if (state_.line == platform::kNoSerial) {
      throw new JException(std::string(what) + " on the serial port " + state_.path + ", which is not open");
    }
    line = state_.line;
    wake = state_.wake;
    ++state_.users;
  }
  ~Use() {
    std::lock_guard<std::mutex> lock(state_.mutex);
    // The last user out wakes close(), which may be waiting to release the handles this call was
    // using.
    if (--state_.users == 0) state_.idle.notify_all();
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  platform::SerialHandle line;
  platform::SerialWake wake;

 private:
  JSerialPortState& state_;
};

// The order picks the message: first a call woken by close(), then a failure with an OS code, last
// a hang-up that has none.
[[noreturn]] void throwFor(const platform::SerialResult& result, const JSerialPortState& state, const char* what) {
  if (result.status == SerialStatus::woken) throw new JException(std::string(what) + " on the serial port " + state.path + ", closed meanwhile");
  if (result.error != 0) throw new JException(std::string("the device at ") + state.path + " went away during a " + what, result.error);
  throw new JException(std::string("the device at ") + state.path + " went away (hung up) during a " + what);
}

}  // namespace

// Runs when the last handle lets go, which also frees the line of a port nobody closed.
JSerialPortState::~JSerialPortState() {
  std::lock_guard<std::mutex> lock(mutex);
  release();
}

// The caller holds the mutex, and no user may be left. Each field is reset after its close, so the
// destructor running after close() does not close a handle a second time.
void JSerialPortState::release() {
  platform::closeSerial(line);
  line = platform::kNoSerial;
  platform::closeSerial(heldSlave);
  heldSlave = platform::kNoSerial;
  platform::closeSerialWake(wake);
  wake = platform::kNoSerialWake;
}

JSerialOpenException::JSerialOpenException(const std::string& message, int osError, std::string reason,
                                           std::string advice)
    : JException(Composed{}, message, osError), reason_(std::move(reason)), advice_(std::move(advice)) {}

JSerialPort::JSerialPort() : JReference(std::make_shared<JSerialPortState>()) {}

JSerialPort::JSerialPort(const JString& path, const JSerialSettings& settings)
    : JReference(std::make_shared<JSerialPortState>()) {
  // Path and settings are only stored here; open() is what checks them.
  auto state = referent();
  state->path = path.str();
  state->settings = settings;
}

JSerialPort::~JSerialPort() = default;

void JSerialPort::open() {
  auto state = referent();
  // Held during the whole open, so a close() on another thread comes either before it, which makes
  // it throw, or after it, which releases the new line.
  std::lock_guard<std::mutex> lock(state->mutex);
  if (state->closed) throw new JException("open of the closed serial port " + state->path);
  // Opening an open port changes nothing.
  if (state->line != platform::kNoSerial) return;
  if (state->path.empty()) throw new JSerialOpenException("no serial port given: set the port to open", 0, "no path", "set the port to open");
  const std::string problem = state->settings.problem();
  if (!problem.empty()) throw new JSerialOpenException("cannot open " + state->path + ": " + problem, 0, problem, problem);
  platform::SerialFailure failure;
  const platform::SerialWake wake = platform::makeSerialWake();
  const platform::SerialHandle line = platform::openSerial(state->path, state->settings, &failure);
  if (line == platform::kNoSerial) {
    // The wake was made before the line and is not yet in the state, so it must be closed here or
    // it would leak.
    platform::closeSerialWake(wake);
    throw new JSerialOpenException("cannot open " + state->path + ": " + failure.reason + "; " + failure.advice,
                                   failure.error, failure.reason, failure.advice);
  }
  state->line = line;
  state->wake = wake;
}

int JSerialPort::read(char* into, int capacity, int timeoutMs) {
  // Declared before `use` and so destroyed after it: the state outlives the Use that locks its
  // mutex on the way out, even if the handle is reassigned meanwhile.
  auto state = referent();
  Use use(*state, "read");
  const auto result = platform::readSerial(use.line, use.wake, into, capacity, timeoutMs);
  if (result.status == SerialStatus::done) return result.bytes;
  if (result.status == SerialStatus::timedOut) return 0;
  throwFor(result, *state, "read");
}

int JSerialPort::write(const char* data, int size, int timeoutMs) {
  auto state = referent();
  Use use(*state, "write");
  using Clock = std::chrono::steady_clock;
  // One deadline covers all the chunks. With a timeout of 100 ms and a first chunk that took 30,
  // the next may wait about 70, not 100 again.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  int sent = 0;
  while (sent < size) {
    int waitMs = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Past the deadline the wait is 0, not a negative number, which would mean no limit.
      waitMs = left < 0 ? 0 : static_cast<int>(left);
    }
    const auto result = platform::writeSerial(use.line, use.wake, data + sent, size - sent, waitMs);
    if (result.status == SerialStatus::timedOut) break;
    // Bytes already sent are not reported when a later chunk fails: the exception replaces the
    // count.
    if (result.status != SerialStatus::done) throwFor(result, *state, "write");
    sent += result.bytes;
  }
  return sent;
}

void JSerialPort::close() {
  auto state = referent();
  std::unique_lock<std::mutex> lock(state->mutex);
  if (state->closed) return;
  state->closed = true;
  // Comes after `closed` is set, so no new user can slip in between the wake-up and the wait.
  platform::signalSerialWake(state->wake);
  // The wait gives up the mutex, which the leaving users need to lower the count. With no users it
  // returns at once.
  state->idle.wait(lock, [&] { return state->users == 0; });
  state->release();
}

bool JSerialPort::isOpen() const {
  auto state = referent();
  std::lock_guard<std::mutex> lock(state->mutex);
  return state->line != platform::kNoSerial && !state->closed;
}

JReadyHandle JSerialPort::readyHandle() const {
  auto state = referent();
  std::lock_guard<std::mutex> lock(state->mutex);
  // The empty result has native -1, which valid() reports as invalid.
  if (state->line == platform::kNoSerial || state->closed || !platform::readinessWatchAvailable()) return {};
  return JReadyHandle{platform::serialReadyHandle(state->line)};
}

bool JSerialPort::readyHandlesAvailable() { return platform::readinessWatchAvailable(); }

JString JSerialPort::path() const { return JString(referent()->path.c_str()); }
JSerialSettings JSerialPort::settings() const { return referent()->settings; }

JSerialPort JSerialPort::pseudoTerminal(JString* slavePath) {
  platform::SerialFailure failure;
  std::string slave;
  const platform::SerialWake wake = platform::makeSerialWake();
  platform::SerialHandle heldSlave = platform::kNoSerial;
  const platform::SerialHandle master = platform::openPseudoTerminal(&slave, &heldSlave, &failure);
  if (master == platform::kNoSerial) {
    platform::closeSerialWake(wake);
    throw new JSerialOpenException("cannot make a pseudo-terminal: " + failure.reason, failure.error, failure.reason,
                                   failure.advice);
  }
  JSerialPort port;
  // No lock is needed to fill the state: no other thread has this handle yet.
  auto state = port.referent();
  state->path = "pseudo-terminal master of " + slave;
  state->line = master;
  // Kept in the state so that release() closes the slave together with the master.
  state->heldSlave = heldSlave;
  state->wake = wake;
  if (slavePath != nullptr) *slavePath = JString(slave.c_str());
  return port;
}

JSerialPort JSerialPort::byteSource(const JString& path) {
  platform::SerialFailure failure;
  const platform::SerialWake wake = platform::makeSerialWake();
  const platform::SerialHandle source = platform::openByteSource(path.str(), &failure);
  if (source == platform::kNoSerial) {
    platform::closeSerialWake(wake);
    throw new JSerialOpenException("cannot open '" + path.str() + "': " + failure.reason, failure.error, failure.reason,
                                   failure.advice);
  }
  // The settings are plain defaults that the open above did not use. With `line` set below, the
  // port comes back open and a call to open() returns at once.
  JSerialPort port(path, JSerialSettings{});
  auto state = port.referent();
  std::lock_guard<std::mutex> lock(state->mutex);
  state->line = source;
  state->wake = wake;
  return port;
}

std::vector<JSerialPort::Listing> JSerialPort::systemPorts() {
  std::vector<Listing> ports;
  for (const platform::SerialPortInfo& info : platform::listSerialPorts()) {
    ports.push_back({info.name, info.device, info.accessible});
  }
  return ports;
}

const char* JSerialPort::className() const { return "JSerialPort"; }
// The clone is one more handle on the same state, so closing either closes both.
JObject* JSerialPort::clone() const { return new (std::nothrow) JSerialPort(*this); }
