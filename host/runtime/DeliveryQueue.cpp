#include "DeliveryQueue.h"

#include <algorithm>

namespace jhost {

constinit thread_local char deliveryQueueThreadMark = 0;  // DeliveryQueue.h

DeliveryQueue::DeliveryQueue(std::size_t countBound, std::size_t byteBound)
    : countBound_(std::max<std::size_t>(countBound, 1)), byteBound_(std::max<std::size_t>(byteBound, 1)) {
  HostWaitTracker::instance().add(this);
}

DeliveryQueue::~DeliveryQueue() { HostWaitTracker::instance().remove(this); }

bool DeliveryQueue::fullFor(const Delivery& item) const {
  if (pendingLocked() >= countBound_) return true;
  const std::size_t bytes = item.bytes();
  if (bytes == 0) return false;
  const std::size_t held = pendingBytesLocked();
  return held > 0 && held + bytes > byteBound_;
}

bool DeliveryQueue::awaitedByHostLocked() const {
  return std::find(awaited_.begin(), awaited_.end(), std::this_thread::get_id()) != awaited_.end();
}

bool DeliveryQueue::push(Delivery&& item, bool mayWait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (mayWait && fullFor(item) && !awaitedByHostLocked()) {
    waitingPushers_.store(waitingPushers_.load(std::memory_order_relaxed) + 1);
    notFull_.wait(lock, [&] { return !fullFor(item) || awaitedByHostLocked() || closing_.load() || item.stale(); });
    waitingPushers_.store(waitingPushers_.load(std::memory_order_relaxed) - 1);
  }
  if (closing_.load() || item.stale()) {
    // The wake-up this pusher took may have been meant for room in the queue; pass it on.
    if (waitingPushers_.load(std::memory_order_relaxed) > 0) notFull_.notify_one();
    return false;
  }
  const std::size_t bytes = item.bytes();
  queuedBytes_ += bytes;
  queue_.emplaceBack(std::move(item));
  queued_.store(queue_.size());
  raise(peak_, pendingLocked());
  if (bytes > 0) raise(peakBytes_, pendingBytesLocked());
  // Signalled only when the host thread sleeps for work, and once per sleep: a busy host needs
  // no wake-up, and what comes after the first wake-up of a sleep is in the queue when the host
  // thread takes it (it takes the lock first). A worker that broadcasts a read's four messages
  // wakes the host once, not four times.
  const bool wake = hostSleeping_ && !wakeSent_;
  if (wake) {
    wakeSent_ = true;
    wakesSent_.fetch_add(1, std::memory_order_relaxed);
  }
  lock.unlock();
  if (wake) wakeSleeper();
  return true;
}

bool DeliveryQueue::pushOnHostLocked(Delivery&& item) { return push(std::move(item), false); }

void DeliveryQueue::raise(std::atomic<std::size_t>& peak, std::size_t value) {
  std::size_t seen = peak.load(std::memory_order_relaxed);
  while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

bool DeliveryQueue::refill(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop) {
  batch_.clear();  // keeps its slots: a flood reuses the same two rings
  std::unique_lock<std::mutex> lock(mutex_);
  batchLeft_.store(0, std::memory_order_relaxed);
  batchBytes_.store(0, std::memory_order_relaxed);
  // The batch just run made room; pushers are told once per batch, not once per item.
  if (waitingPushers_.load(std::memory_order_relaxed) > 0) notFull_.notify_all();
  // A deadline already past takes what is queued without waiting. It must not reach
  // wait_until: where the C++ library waits on the system clock (MinGW), converting a deadline
  // as far back as time_point::min() overflows into one that never comes.
  if (queue_.empty() && !stop.load() && deadline > std::chrono::steady_clock::now()) {
    hostSleeping_ = true;
    wakeSent_ = false;
    hostSleeps_.store(hostSleeps_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (HostSleeper* sleeper = sleeper_.load()) {
      // Once: the sleeper returns by itself for what it watches, which the caller runs next. A
      // push after the check above finds hostSleeping_ set and wakes it, so none is missed.
      lock.unlock();
      sleeper->sleepUntil(deadline);
      lock.lock();
    } else {
      notEmpty_.wait_until(lock, deadline, [&] { return !queue_.empty() || stop.load(); });
    }
    hostSleeping_ = false;
  }
  if (queue_.empty()) return false;
  batch_.swap(queue_);
  queued_.store(0);
  batchLeft_.store(batch_.size(), std::memory_order_relaxed);
  batchBytes_.store(queuedBytes_, std::memory_order_relaxed);
  queuedBytes_ = 0;
  return true;
}

void DeliveryQueue::announceRoom() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (waitingPushers_.load(std::memory_order_relaxed) > 0) notFull_.notify_all();
}

void DeliveryQueue::purge() {
  std::vector<Delivery> dropped;  // released outside the lock: blocks may be large
  std::size_t bytes = 0;
  auto stale = [](const Delivery& item) { return item.stale(); };
  auto drop = [&](Delivery&& item) {
    bytes += item.bytes();
    dropped.push_back(std::move(item));
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.removeIf(stale, drop);
    queuedBytes_ -= bytes;
    queued_.store(queue_.size());
    bytes = 0;
    batch_.removeIf(stale, drop);
    batchBytes_.store(batchBytes_.load(std::memory_order_relaxed) - bytes, std::memory_order_relaxed);
    batchLeft_.store(batch_.size(), std::memory_order_relaxed);
  }
  notFull_.notify_all();
}

void DeliveryQueue::wakeHost() {
  {
    // Taken so that a host thread between its check and its wait cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
  }
  wakeSleeper();
}

void DeliveryQueue::wakeSleeper() {
  if (HostSleeper* sleeper = sleeper_.load()) {
    sleeper->wake();
  } else {
    notEmpty_.notify_all();
  }
}

void DeliveryQueue::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_.store(true);
  }
  notFull_.notify_all();
}

std::size_t DeliveryQueue::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pendingLocked();
}

std::size_t DeliveryQueue::pendingBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pendingBytesLocked();
}

void DeliveryQueue::hostWaitBegins(std::thread::id awaited) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    awaited_.push_back(awaited);
  }
  notFull_.notify_all();  // the awaited thread, if it waits for room, goes on beyond the bounds
}

void DeliveryQueue::hostWaitEnds() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Waits end in the reverse order of their beginning (the tracker keeps them per thread).
  if (!awaited_.empty()) awaited_.pop_back();
}

}  // namespace jhost
