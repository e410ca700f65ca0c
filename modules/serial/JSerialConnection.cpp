// JSerialObj's line: opening, reading and reopening the port, on the host thread where the host
// watches lines and on a reader thread where it does not, and the bounded writes of the host
// thread.
#include <chrono>
#include <memory>
#include <string>

#include "JComponent.h"
#include "JDebugScope.h"
#include "JModuleHost.h"
#include "JSerialObj.h"

namespace {

std::string describe(const JString& port, const JSerialSettings& s) { return port.str() + " (" + s.text() + ")"; }

void sayNoPort() { JComponent::debug("no port set: set \"port\" to the device, such as /dev/ttyUSB0 or COM3"); }

}  // namespace

// ---- Host thread: enable, disable, writes

void JSerialObj::enable() {
  if (enabled_) return;
  enabled_ = true;
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopRequested_ = false;
  }
  if (startOnHostThread()) return;
  reader_ = JThread(this);
  reader_.start();
}

void JSerialObj::disable() {
  if (!enabled_) return;
  enabled_ = false;
  if (onHostThread_) {
    stopOnHost();
  } else {
    JSerialPort reading;
    {
      std::lock_guard<std::mutex> lock(stopMutex_);
      stopRequested_ = true;
      reading = reading_;
    }
    stopWake_.notify_all();
    reading.close();  // ends a blocked read at once
    reader_.waitFor();
    reader_ = JThread();
  }
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    writable_ = JSerialPort();
    writableOpen_ = false;
    bytesDropped_ += held_.size();
    if (!held_.empty()) JComponent::debug("closed with " + std::to_string(held_.size()) + " bytes never written: dropped them");
    held_.clear();
    heldOverflowTold_ = false;
  }
  announceState(closed);
}

void JSerialObj::writeBytes(const char* data, int size) {
  if (size <= 0) return;
  std::lock_guard<std::mutex> lock(writeMutex_);
  // Writes directly only when nothing is held, so new bytes cannot overtake older ones.
  if (writableOpen_ && held_.empty() && writeBounded(writable_, data, size)) return;
  // Not open, or the device went away under this write: keep the bytes for the next open.
  const int room = maxHeld - static_cast<int>(held_.size());
  // Keeps the front of the data. With room for 10 and 25 bytes coming, the first 10 are held and
  // 15 are dropped.
  const int kept = size < room ? size : room;
  held_.append(data, static_cast<std::size_t>(kept));
  bytesDropped_ += static_cast<std::uint64_t>(size - kept);
  // Told once until the held bytes are flushed or the port is disabled; later drops only raise the
  // counter.
  if (kept < size && !heldOverflowTold_) {
    heldOverflowTold_ = true;
    JComponent::debug("the port is not open and " + std::to_string(maxHeld) +
                      " bytes already wait for it: dropped " + std::to_string(size - kept) + " bytes");
  }
}

// Returns false only when the port threw, which lets writeBytes hold the data. A timeout after
// part of the data returns true: the rest is dropped and must not be held as well.
bool JSerialObj::writeBounded(JSerialPort& port, const char* data, int size) {
  try {
    const int sent = port.write(data, size, writeTimeoutMs);
    bytesWritten_ += static_cast<std::uint64_t>(sent);
    bytesDropped_ += static_cast<std::uint64_t>(size - sent);
    if (sent < size) {
      JComponent::debug(port.path().str() + " took " + std::to_string(sent) + " of " + std::to_string(size) +
                        " bytes within " + std::to_string(writeTimeoutMs) + " ms: dropped the rest");
    }
    return true;
  } catch (JException* e) {
    JException::adopt(e);
    return false;
  }
}

// ---- Either reading thread

void JSerialObj::announceState(State state) {
  // The exchange compares and sets in one step, as both threads call this. Only a real change is
  // broadcast: after a lost port, run announces opening twice and the second call does nothing.
  if (state_.exchange(state) == state) return;
  broadcast(1);
  repaint();
}

// The caller holds writeMutex_.
void JSerialObj::flushHeld(JSerialPort& port) {
  if (held_.empty()) return;
  const std::string bytes = std::move(held_);
  // A moved-from string has no guaranteed value, so it is emptied explicitly.
  held_.clear();
  heldOverflowTold_ = false;
  writeBounded(port, bytes.data(), static_cast<int>(bytes.size()));
}

// False means either a stop or a failed open; run lets waitBeforeRetry tell the two apart.
bool JSerialObj::openOnce(JSerialPort& port, std::string* lastFailure) {
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    if (stopRequested_) return false;
    reading_ = port;
  }
  openAttempts_.fetch_add(1);
  try {
    port.open();
    return true;
  } catch (JException* e) {
    const JExceptionOwner failure = JException::adopt(e);
    // One line per kind of failure, not one per retry.
    if (!stopping() && failure->message() != *lastFailure) {
      *lastFailure = failure->message();
      JComponent::debug(failure->message() + " (trying again every " + std::to_string(retryMs) + " ms)");
    }
    return false;
  }
}

void JSerialObj::opened(JSerialPort& port, const JString& name, const JSerialSettings& settings, bool again) {
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    writable_ = port;
    writableOpen_ = true;
    flushHeld(port);
  }
  JComponent::debug((again ? "back: " : "opened ") + describe(name, settings));
  announceState(open);
}

void JSerialObj::closedUnder() {
  std::lock_guard<std::mutex> lock(writeMutex_);
  writable_ = JSerialPort();
  writableOpen_ = false;
}

void JSerialObj::takeChunk(const char* bytes, int size) {
  bytesRead_ += static_cast<std::uint64_t>(size);
  {
    // The chunk before last is written over when no reader holds it any more (its delivery has
    // run), as it has by the next read on a steady line: a chunk then costs no allocation. A
    // reader still holding it (a delivery waiting, a live view's copy) keeps it as it was.
    std::lock_guard<std::mutex> lock(outputMutex_);
    output_.replaceWithCopy(spareChunk_, bytes, size);
  }
  // Only this thread sets output_ while it reads, so each chunk is the value this broadcast hands over.
  broadcast(0);
}

// ---- Host thread, where the host watches the line

// The host thread reads when the host watches lines here and keeps timed calls for the retries;
// a host without them (none, or a system whose wait takes no lines) leaves it to the thread.
bool JSerialObj::startOnHostThread() {
  JModuleHost* host = this->host();
  onHostThread_ = false;
  if (host == nullptr || !JSerialPort::readyHandlesAvailable()) return false;
  onHostThread_ = true;
  hostName_ = portName();
  hostSettings_ = settings();
  lastFailure_.clear();
  wasOpen_ = false;
  if (hostName_.length() == 0) sayNoPort();
  openOnHost();
  return true;  // read here, or handed to the reader thread by openOnHost
}

void JSerialObj::openOnHost() {
  announceState(opening);
  if (hostName_.length() == 0) return;  // nothing to open until the port is set
  JSerialPort port(hostName_, hostSettings_);
  if (openOnce(port, &lastFailure_)) {
    const int watch = host()->watchReadable(*this, port.readyHandle(), [this] { readOnHost(); });
    if (watch == 0) {
      // Not watched after all (on Windows one wait takes 63 lines at most): hand over to the
      // reader thread, which opens the port again, on a first open as on a retry.
      JComponent::debug("the host thread cannot watch " + hostName_.str() + " besides the lines it watches: " +
                        "reading it on a thread of its own");
      port.close();
      onHostThread_ = false;
      reader_ = JThread(this);
      reader_.start();
      return;
    }
    watch_ = watch;
    hostPort_ = port;
    opened(port, hostName_, hostSettings_, wasOpen_);
    wasOpen_ = true;
    lastFailure_.clear();
    return;
  }
  retryWaiting_ = host()->callAt(*this, std::chrono::steady_clock::now() + std::chrono::milliseconds(retryMs),
                                 [this] { retryOnHost(); });
}

void JSerialObj::retryOnHost() {
  retryWaiting_ = false;
  if (enabled_ && onHostThread_ && watch_ == 0) openOnHost();
}

void JSerialObj::readOnHost() {
  char buffer[maxChunk];
  int got = 0;
  try {
    got = hostPort_.read(buffer, maxChunk, 0);  // the line is ready: this does not wait
  } catch (JException* e) {
    const JExceptionOwner failure = JException::adopt(e);
    JComponent::debug("lost " + hostPort_.path().str() + ": " + failure->message() + "; waiting for it to come back, every " +
                      std::to_string(retryMs) + " ms");
    host()->unwatch(*this, watch_);
    watch_ = 0;
    closedUnder();
    hostPort_.close();
    hostPort_ = JSerialPort();
    announceState(opening);
    retryWaiting_ = host()->callAt(*this, std::chrono::steady_clock::now() + std::chrono::milliseconds(retryMs),
                                   [this] { retryOnHost(); });
    return;
  }
  if (got > 0) takeChunk(buffer, got);
}

void JSerialObj::stopOnHost() {
  if (JModuleHost* host = this->host()) {
    if (watch_ != 0) host->unwatch(*this, watch_);
    if (retryWaiting_) host->cancelCalls(*this);
  }
  watch_ = 0;
  retryWaiting_ = false;
  closedUnder();
  hostPort_.close();
  hostPort_ = JSerialPort();
  onHostThread_ = false;
  std::lock_guard<std::mutex> lock(stopMutex_);
  reading_ = JSerialPort();
}

// ---- Reader thread, where the host does not watch the line

bool JSerialObj::stopping() {
  std::lock_guard<std::mutex> lock(stopMutex_);
  return stopRequested_;
}

// True after the full wait, false as soon as a stop is requested, even one made before the wait
// began.
bool JSerialObj::waitBeforeRetry() {
  std::unique_lock<std::mutex> lock(stopMutex_);
  return !stopWake_.wait_for(lock, std::chrono::milliseconds(retryMs), [&] { return stopRequested_; });
}

void JSerialObj::readUntilGone(JSerialPort& port) {
  char buffer[maxChunk];
  for (;;) {
    int got = 0;
    try {
      got = port.read(buffer, maxChunk, -1);
    } catch (JException* e) {
      const JExceptionOwner failure = JException::adopt(e);
      if (!stopping()) {
        JComponent::debug("lost " + port.path().str() + ": " + failure->message() + "; waiting for it to come back, every " +
                          std::to_string(retryMs) + " ms");
      }
      return;
    }
    takeChunk(buffer, got);
  }
}

void JSerialObj::run() {
  const JString name = portName();
  const JSerialSettings settings = this->settings();
  JDebugScope scope(this->name());
  if (name.length() == 0) sayNoPort();
  std::string lastFailure;
  bool wasOpen = false;
  for (;;) {
    announceState(opening);
    JSerialPort port(name, settings);
    if (name.length() > 0 && openOnce(port, &lastFailure)) {
      opened(port, name, settings, wasOpen);
      wasOpen = true;
      lastFailure.clear();
      readUntilGone(port);
      closedUnder();
      port.close();
      if (stopping()) break;
      announceState(opening);
    }
    if (!waitBeforeRetry()) break;
  }
  std::lock_guard<std::mutex> lock(stopMutex_);
  reading_ = JSerialPort();
}
