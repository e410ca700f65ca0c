// JSerialObj's line: the reader thread that opens, reads and reopens the port, and the bounded
// writes of the host thread.
#include <chrono>
#include <memory>
#include <string>

#include "JComponent.h"
#include "JDebugScope.h"
#include "JSerialObj.h"

namespace {

std::string describe(const JString& port, const JSerialSettings& s) { return port.str() + " (" + s.text() + ")"; }

}  // namespace

// ---- Host thread: enable, disable, writes

void JSerialObj::enable() {
  // A second call must not replace the reader_ of a thread that is already running.
  if (enabled_) return;
  enabled_ = true;
  {
    // Cleared before the thread starts; a stop left over from the last disable would end the new
    // reader at once.
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopRequested_ = false;
  }
  reader_ = JThread(this);
  reader_.start();
}

// The order matters: raise the stop flag, wake a retry wait, close the port under a blocked read,
// and only then wait for the thread. Neither mutex is held during that wait, because the reader
// locks both on its way out and would never finish.
void JSerialObj::disable() {
  if (!enabled_) return;
  enabled_ = false;
  JSerialPort reading;
  {
    // openOnce tests the flag and publishes its port under this same lock, so either it sees the
    // stop or the port is copied here to be closed.
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopRequested_ = true;
    reading = reading_;
  }
  stopWake_.notify_all();
  reading.close();  // ends a blocked read at once
  reader_.waitFor();
  reader_ = JThread();
  {
    // The reader has ended, so nothing can make the port writable again after this. Bytes still
    // held count as dropped.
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

// ---- Reader thread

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

// Leaves only through an exception from read. Closing the port in disable ends it the same way,
// and the stopping check then keeps the "lost" line out.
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
    bytesRead_ += static_cast<std::uint64_t>(got);
    {
      // Released before the broadcast, so outputMutex_ is not held while the chunk is announced.
      std::lock_guard<std::mutex> lock(outputMutex_);
      output_ = JBlock::fromBytes(buffer, got);
    }
    // Only this thread sets output_ while it runs, so each read is the value this broadcast hands over.
    broadcast(0);
  }
}

void JSerialObj::run() {
  // Name and settings are copied once, so this thread keeps using them through every reopen; new
  // values need a new thread.
  const JString name = portName();
  const JSerialSettings settings = this->settings();
  JDebugScope scope(this->name());
  if (name.length() == 0) {
    JComponent::debug("no port set: set \"port\" to the device, such as /dev/ttyUSB0 or COM3");
  }
  std::string lastFailure;
  bool wasOpen = false;
  for (;;) {
    announceState(opening);
    JSerialPort port(name, settings);
    // Without a name nothing is opened, and the thread goes round the retry wait until it is
    // disabled.
    if (name.length() > 0 && openOnce(port, &lastFailure)) {
      {
        // Publishing the port and flushing share one lock, so a write from the host thread comes
        // after all the held bytes.
        std::lock_guard<std::mutex> lock(writeMutex_);
        writable_ = port;
        writableOpen_ = true;
        flushHeld(port);
      }
      JComponent::debug((wasOpen ? "back: " : "opened ") + describe(name, settings));
      wasOpen = true;
      // Forgotten after a success, so the same failure is reported again if the port is lost
      // later.
      lastFailure.clear();
      announceState(open);
      readUntilGone(port);
      {
        // Withdrawn before the port is closed, so host writes from here on are held for the next
        // open.
        std::lock_guard<std::mutex> lock(writeMutex_);
        writable_ = JSerialPort();
        writableOpen_ = false;
      }
      port.close();
      if (stopping()) break;
      announceState(opening);
    }
    if (!waitBeforeRetry()) break;
  }
  std::lock_guard<std::mutex> lock(stopMutex_);
  reading_ = JSerialPort();
}
