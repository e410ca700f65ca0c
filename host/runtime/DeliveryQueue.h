// DeliveryQueue: the work waiting for the host thread, that is deliveries on links and posted
// calls, bounded in count and in bytes.
//
// Order. Other threads append to the queue under its lock, one lock per item. The host thread
// takes everything queued at once as a batch (one lock per batch, not per item) and runs the
// batch in order before it takes again, so the order of pushing is the order of running. The
// host thread's own pushes go straight to the end of the batch, without the lock, while nothing
// is queued and no pusher waits: nothing queued is then ahead of them, so the order is the same.
// Both lists are rings of slots (DeliveryRing) that a flood reuses: an item costs no allocation,
// and taking a batch swaps the two rings.
//
// Bounds. What waits (queued, or left in the batch being run) is held to `countBound` items and
// `byteBound` bytes of block payloads (kDefaultByteBound, 64 MiB, unless told otherwise). A
// pusher that is not the host thread and finds a bound reached waits for room: that slows a
// worker's reads, and TCP then pushes back on its peer, so no peer can make the host grow past
// the bounds. An item larger than the byte bound on its own goes in once nothing else holds
// bytes. While the host thread is itself blocked waiting for a thread (JThread::waitFor or
// waitUntil), that awaited thread's pushes do not wait and go beyond the bounds, so that it can
// finish or make the progress the host waits for; every other pusher still waits for room, so
// one wait does not let the whole graph grow the queue. A pusher stops waiting and drops its
// item when the queue closes or the item's link leaves the graph (purge tells it). The host
// thread never waits: its pushes go beyond the bounds.
//
// Threads. push and the figures: any thread. pushOnHost, next, refill, take, announceRoom,
// purge: the host thread (the last one to call adoptHostThread, at first the one that built the
// queue). close: the owner, before it tears the graph down.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Delivery.h"
#include "DeliveryRing.h"
#include "GraphLink.h"
#include "HostWaitTracker.h"
#include "JLinkObj.h"
#include "LinkDelivery.h"

namespace jhost {

// The calling thread's mark, the address of a thread-local of its own: telling whether a thread
// is the host thread, once per broadcast, then takes no call into the C library for the thread's
// id. A thread that has ended may leave its mark to a later one, as it may its id. Defined in
// DeliveryQueue.cpp; on ELF in the static TLS block, as ModuleNameScope's name is.
#if defined(__ELF__) && defined(__GNUC__)
__attribute__((tls_model("initial-exec")))
#endif
extern constinit thread_local char deliveryQueueThreadMark;
inline const void* currentThreadMark() { return &deliveryQueueThreadMark; }

// Where the host thread sleeps when it has nothing to do, in place of the queue's own condition
// variable: a wait that also watches other things (HostWatches). The queue wakes it whenever an
// item or a stop request comes while the host thread sleeps.
class HostSleeper {
 public:
  virtual ~HostSleeper() = default;
  // Host thread: returns at `deadline`, at a wake(), or earlier for the sleeper's own reasons.
  virtual void sleepUntil(std::chrono::steady_clock::time_point deadline) = 0;
  // Any thread: the sleep under way, or the next one, returns at once.
  virtual void wake() = 0;
};

class DeliveryQueue : public HostWaitListener {
 public:
  static constexpr std::size_t kDefaultByteBound = std::size_t{64} << 20;

  DeliveryQueue(std::size_t countBound, std::size_t byteBound = kDefaultByteBound);
  ~DeliveryQueue() override;
  DeliveryQueue(const DeliveryQueue&) = delete;
  DeliveryQueue& operator=(const DeliveryQueue&) = delete;

  // The calling thread becomes the host thread.
  void adoptHostThread() { hostThread_.store(currentThreadMark()); }
  bool isHostThreadNow() const override { return hostThread_.load() == currentThreadMark(); }

  // Any thread but the host: queues `item`, waiting for room when `mayWait` (see above). False
  // when the item was dropped (the queue closed, or its link left the graph).
  bool push(Delivery&& item, bool mayWait = true);
  // Host thread: queues `item`; never waits. The item goes to the end of the batch without the
  // lock when nothing is in the queue (the queue's items would have to come first) and no pusher
  // waits for room (those are told when the batch is used up, which appending would put off). A
  // pusher that queues or starts to wait at the same time is not ordered with this push. Inline:
  // every broadcast on the host thread comes here once per link.
  bool pushOnHost(Delivery&& item) {
    if (!hostMayAppend()) return pushOnHostLocked(std::move(item));
    if (closing_.load(std::memory_order_relaxed)) return false;
    appendToBatch(std::move(item));
    return true;
  }
  // Host thread: queues a delivery of `value` on `link`, as pushOnHost above, built in its slot.
  bool pushOnHost(const std::shared_ptr<GraphLink>& link, JLinkPayload&& value) {
    if (!hostMayAppend()) return pushOnHostLocked(Delivery(link, std::move(value)));
    // A delivery whose link has left meanwhile is dropped when it comes to run.
    if (closing_.load(std::memory_order_relaxed)) return false;
    appendToBatch(link, std::move(value));
    return true;
  }

  // Host thread: moves the batch's next item into `item`; false when the batch is used up.
  bool next(Delivery* item) {
    if (batch_.empty()) return false;
    *item = std::move(batch_.front());
    popBatch(*item);
    return true;
  }
  // Host thread: runs `run(Delivery&)` on the batch's next item, moved out of its slot first
  // (what the run pushes may move the slots); false when the batch is used up. The item ends
  // when `run` returns. Inline: every delivery on the host thread comes here once.
  template <class Run>
  [[gnu::always_inline]] bool runNext(Run&& run) {
    if (batch_.empty()) return false;
    Delivery item(std::move(batch_.front()));
    popBatch(item);
    run(item);
    return true;
  }
  // Host thread, once the batch is used up: takes everything queued as the next batch, waiting
  // until `deadline` at most for something to come. False when nothing came, or `stop` was set
  // (see wakeHost) while nothing was queued.
  bool refill(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop);
  // Host thread: the next item, taking a new batch when this one is used up.
  bool take(Delivery* item, std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop) {
    return next(item) || (refill(deadline, stop) && next(item));
  }
  // Host thread, leaving a delivery loop: tells waiting pushers of the room the items run since
  // the last batch was taken have made (they are told once per batch otherwise).
  void announceRoom();
  // Host thread: drops the items of links that have left the graph, queued or left in the batch,
  // so that their room and bytes are free at once (a dropped link's items would otherwise wait
  // their turn to be thrown away), and lets go the pushers waiting with such an item. Safe to
  // call at any time: the items own their links.
  void purge();

  // Any thread: wakes a host thread waiting in refill, after its `stop` was set.
  void wakeHost();
  // Host thread, before it first waits: refill sleeps in `sleeper` from now on (null: on the
  // queue's condition variable), and ends that sleep early when the sleeper returns by itself.
  void sleepIn(HostSleeper* sleeper) { sleeper_.store(sleeper); }
  // From now on pushes neither wait nor queue.
  void close();

  // --- figures (any thread) ---
  std::size_t pendingCount() const;
  std::size_t pendingBytes() const;
  // The most items that waited at once since the queue was built.
  std::size_t peakCount() const { return peak_.load(std::memory_order_relaxed); }
  // The most bytes that waited at once.
  std::size_t peakBytes() const { return peakBytes_.load(std::memory_order_relaxed); }
  // Pushers waiting for room now.
  int waitingPushers() const { return waitingPushers_.load(); }
  // Times the host thread went to sleep in refill waiting for work, since the queue was built.
  std::uint64_t hostSleeps() const { return hostSleeps_.load(std::memory_order_relaxed); }
  // Times a push woke the sleeping host thread, since the queue was built: at most one per sleep.
  std::uint64_t pushWakes() const { return wakesSent_.load(std::memory_order_relaxed); }
  std::size_t countBound() const { return countBound_; }
  std::size_t byteBound() const { return byteBound_; }

  // HostWaitListener: the host thread blocks waiting for `awaited`, or ends doing so.
  void hostWaitBegins(std::thread::id awaited) override;
  void hostWaitEnds() override;

 private:
  std::size_t pendingLocked() const { return queue_.size() + batchLeft_.load(std::memory_order_relaxed); }
  // Host thread: its push may go straight to the end of the batch, without the lock: nothing is
  // queued (which would have to come first) and no pusher waits for room (those are told when
  // the batch is used up, which appending would put off).
  bool hostMayAppend() const { return queued_.load() == 0 && waitingPushers_.load() == 0; }
  // Host thread: puts an item built from `args` at the end of the batch, counting it in the
  // figures.
  template <class... Args>
  [[gnu::always_inline]] void appendToBatch(Args&&... args) {
    batch_.emplaceBack(std::forward<Args>(args)...);
    const Delivery& item = batch_.back();
    if (item.value.bytes) {
      const std::size_t held = batchBytes_.load(std::memory_order_relaxed) + item.bytes();
      batchBytes_.store(held, std::memory_order_relaxed);
      if (held > peakBytes_.load(std::memory_order_relaxed)) raise(peakBytes_, held);
    }
    const std::size_t left = batch_.size();
    batchLeft_.store(left, std::memory_order_relaxed);
    if (left > peak_.load(std::memory_order_relaxed)) raise(peak_, left);
  }
  // Host thread: takes the batch's first item out of the ring and the figures, `item` being what
  // was moved out of it.
  void popBatch(const Delivery& item) {
    batch_.popFront();
    batchLeft_.store(batch_.size(), std::memory_order_relaxed);
    if (item.value.bytes) {
      batchBytes_.store(batchBytes_.load(std::memory_order_relaxed) - item.bytes(), std::memory_order_relaxed);
    }
  }
  std::size_t pendingBytesLocked() const { return queuedBytes_ + batchBytes_.load(std::memory_order_relaxed); }
  // No room for `item` within the bounds. mutex_ held.
  bool fullFor(const Delivery& item) const;
  // The calling thread is one the host thread waits for now. mutex_ held.
  bool awaitedByHostLocked() const;
  bool pushOnHostLocked(Delivery&& item);
  // Wakes the host thread where it sleeps: in the sleeper, or on notEmpty_.
  void wakeSleeper();
  static void raise(std::atomic<std::size_t>& peak, std::size_t value);

  const std::size_t countBound_;
  const std::size_t byteBound_;
  std::atomic<const void*> hostThread_{currentThreadMark()};  // its mark

  mutable std::mutex mutex_;
  std::condition_variable notEmpty_;  // an item was queued, or the host was woken
  std::condition_variable notFull_;   // room, a host wait, a closing or a removed link
  DeliveryRing queue_;                // guarded by mutex_
  std::size_t queuedBytes_ = 0;       // guarded by mutex_: the bytes of queue_
  // The threads the host thread waits for, one entry per wait in progress (waits may nest).
  std::vector<std::thread::id> awaited_;  // guarded by mutex_
  bool hostSleeping_ = false;         // guarded by mutex_: the host thread waits on notEmpty_ or sleeper_
  bool wakeSent_ = false;             // guarded by mutex_: a pusher has woken this sleep
  std::atomic<std::uint64_t> wakesSent_{0};  // pushers' wake-ups of a sleeping host, ever
  std::atomic<std::uint64_t> hostSleeps_{0};  // written by the host thread only
  std::atomic<HostSleeper*> sleeper_{nullptr};
  // Written under mutex_; atomic so that the host thread may read them without it, to know
  // whether its push may skip the lock (pushOnHost).
  std::atomic<std::size_t> queued_{0};  // queue_.size()
  std::atomic<int> waitingPushers_{0};
  std::atomic<bool> closing_{false};
  // Written by pushers under mutex_ and by the host thread without it.
  std::atomic<std::size_t> peak_{0};
  std::atomic<std::size_t> peakBytes_{0};

  // The batch being run: touched by the host thread only.
  DeliveryRing batch_;
  // What is left of the batch, for the bounds and the figures: written by the host thread, read
  // under mutex_.
  std::atomic<std::size_t> batchLeft_{0};
  std::atomic<std::size_t> batchBytes_{0};
};

}  // namespace jhost
