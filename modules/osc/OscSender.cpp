/*
 * Moves messages from post() to the network on one worker thread. Each working pass of run()
 * copies the destination and swaps out the queue under mutex_, then resolves and sends with the
 * mutex released, so neither holds up a caller of post() or setDestination(). A new destination is
 * noticed by comparing version numbers, and a stop request is looked at only once nothing is
 * pending. target_ and sendFailing_ belong to the worker and need no lock; the counters are atomic
 * because post() counts drops too.
 */
#include "OscSender.h"

#include <lo/lo.h>

#include <chrono>
#include <utility>

#include "JComponent.h"
#include "JDebugScope.h"
#include "JException.h"
#include "JInetAddress.h"
#include "JString.h"
#include "OscAddress.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto repaintInterval = std::chrono::milliseconds(200);

}  // namespace

struct OscSender::Target {
  explicit Target(lo_address address) : address(address) {}
  ~Target() { lo_address_free(address); }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  lo_address address;
};

OscSender::OscSender() = default;

OscSender::~OscSender() {
  stop();
  // Only after stop(), since the worker sends through target_ until it ends.
  delete target_;
}

void OscSender::start(const std::string& moduleName, std::function<void()> repaint) {
  if (running()) return;
  // A worker that has ended is waited for before thread_ is replaced and repaint_, which has no
  // lock, is changed.
  thread_.waitFor();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = false;
    moduleName_ = moduleName;
  }
  repaint_ = std::move(repaint);
  thread_ = JThread(this);
  thread_.start();
}

void OscSender::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that the worker cannot test the flag, miss the notification and then
    // go to sleep.
    stopRequested_ = true;
  }
  wake_.notify_all();
  thread_.waitFor();
}

bool OscSender::running() const { return thread_.isRunning(); }

void OscSender::setDestination(const std::string& host, int port, const std::string& address) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    host_ = host;
    port_ = port;
    address_ = address;
    ++destinationVersion_;
  }
  wake_.notify_all();
}

bool OscSender::post(const OscOutgoing& message) {
  bool wasEmpty = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The limit covers queue_ alone; a batch the worker has already taken out is not counted here
    // or in queued().
    if (queue_.size() >= maxQueued) {
      const bool report = !queueFullReported_;
      queueFullReported_ = true;
      dropped_.fetch_add(1);
      if (report) {
        JComponent::debug("sending falls behind: " + std::to_string(maxQueued) +
                          " messages wait, further ones are dropped and counted until they go out");
      }
      return false;
    }
    wasEmpty = queue_.empty();
    queue_.push_back(message);
  }
  // The worker waits only when it found the queue empty.
  if (wasEmpty) wake_.notify_all();
  return true;
}

std::size_t OscSender::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

OscTimeTag OscSender::now() {
  lo_timetag tag;
  lo_timetag_now(&tag);
  return OscTimeTag{tag.sec, tag.frac};
}

void OscSender::countDropped(std::uint64_t count) { dropped_.fetch_add(count); }

void OscSender::run() {
  std::vector<OscOutgoing> batch;
  std::unique_lock<std::mutex> lock(mutex_);
  JDebugScope scope(moduleName_);
  // Counts as last shown; a difference from the current sum means a repaint is due.
  std::uint64_t paintedCount = sent_.load() + dropped_.load();
  Clock::time_point nextRepaint = Clock::now();
  for (;;) {
    // The versions start at 1 and 0, so the first worker resolves even if setDestination() was
    // never called. A later worker keeps the target it finds unless the version has moved on.
    const bool changed = destinationVersion_ != resolvedVersion_;
    if (!changed && queue_.empty()) {
      if (stopRequested_) break;
      const bool repaintDue = sent_.load() + dropped_.load() != paintedCount;
      if (repaintDue && Clock::now() >= nextRepaint) {
        // Released so that post() can go on while the repaint function runs.
        lock.unlock();
        if (repaint_) repaint_();
        paintedCount = sent_.load() + dropped_.load();
        nextRepaint = Clock::now() + repaintInterval;
        lock.lock();
        continue;
      }
      if (repaintDue) {
        // Wakes early for a new message; the loop then tests everything again, so a spurious
        // wake-up does no harm.
        wake_.wait_until(lock, nextRepaint);
      } else {
        wake_.wait(lock);
      }
      continue;
    }
    const std::string host = host_;
    const int port = port_;
    const std::string address = address_;
    const std::uint64_t version = destinationVersion_;
    // Takes the whole queue in one step and leaves the emptied batch in its place. Messages queued
    // before a change of destination but not yet taken go to the new one.
    batch.swap(queue_);
    queueFullReported_ = false;
    lock.unlock();
    if (changed) {
      resolve(host, port);
      resolvedVersion_ = version;
    }
    sendAll(batch, address);
    batch.clear();
    lock.lock();
  }
  lock.unlock();
  // Shows the final counts without regard to the interval. stop() is waiting for this thread
  // meanwhile, so the repaint function must not wait for the thread that called stop().
  if (repaint_ && sent_.load() + dropped_.load() != paintedCount) repaint_();
}

void OscSender::resolve(const std::string& host, int port) {
  // Dropping the old target first means that each early return below leaves null, which sendAll()
  // takes as nowhere to send.
  delete target_;
  target_ = nullptr;
  // Lets the new destination report its own first failure.
  sendFailing_ = false;
  targetText_ = host + ":" + std::to_string(port);
  std::string numeric;
  try {
    numeric = JInetAddress(JString::fromStd(host)).getAddressJString().str();
  } catch (JException* e) {
    JComponent::debug("cannot resolve host '" + host + "' (" + JException::adopt(e)->message() +
                      "); messages are dropped and counted until another host or port is entered");
    return;
  }
  const std::string portText = std::to_string(port);
  lo_address address = lo_address_new(numeric.c_str(), portText.c_str());
  if (address == nullptr) {
    JComponent::debug("cannot make an OSC address for " + numeric + ":" + portText +
                      "; messages are dropped and counted until another host or port is entered");
    return;
  }
  target_ = new Target(address);
}

void OscSender::sendAll(std::vector<OscOutgoing>& batch, const std::string& address) {
  if (target_ == nullptr) {
    // These messages never reached liblo, so they add to dropped_ but not to sendFailures_.
    countDropped(batch.size());
    return;
  }
  for (const OscOutgoing& message : batch) {
    if (sendOne(message, address)) {
      sent_.fetch_add(1);
      sendFailing_ = false;
      continue;
    }
    countDropped(1);
    sendFailures_.fetch_add(1);
    if (!sendFailing_) {
      sendFailing_ = true;
      const char* reason = lo_address_errstr(target_->address);
      JComponent::debug("cannot send to " + targetText_ + " (" + (reason != nullptr ? reason : "unknown reason") +
                        "); messages are dropped and counted until one goes out");
    }
  }
}

bool OscSender::sendOne(const OscOutgoing& message, const std::string& address) {
  lo_message body = lo_message_new();
  if (body == nullptr) return false;
  if (message.kind == OscOutgoing::Kind::integer) {
    lo_message_add_int32(body, message.value);
    const int written = lo_send_message(target_->address, osc::integerPath(address, message.input).c_str(), body);
    lo_message_free(body);
    // liblo returns the number of bytes sent, or -1 on failure.
    return written > 0;
  }
  for (float value : message.figures.values) lo_message_add_float(body, value);
  const std::string path = osc::sensorPath(address, message.figures.sensor);
  if (!message.bundled) {
    const int written = lo_send_message(target_->address, path.c_str(), body);
    lo_message_free(body);
    return written > 0;
  }
  lo_bundle bundle = lo_bundle_new(lo_timetag{message.stamp.seconds, message.stamp.fraction});
  if (bundle == nullptr || lo_bundle_add_message(bundle, path.c_str(), body) != 0) {
    // The bundle did not take the message, so each is freed on its own; after a successful add,
    // the recursive free below covers both.
    lo_message_free(body);
    if (bundle != nullptr) lo_bundle_free(bundle);
    return false;
  }
  const int written = lo_send_bundle(target_->address, bundle);
  lo_bundle_free_recursive(bundle);  // and the message it holds
  return written > 0;
}
