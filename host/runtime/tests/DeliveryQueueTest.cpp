#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "DeliveryQueue.h"

using namespace jhost;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A posted call that notes its number when run; `bytes` of block payload count against the
// byte bound as a delivery's block would.
Delivery numbered(std::vector<int>* ran, int number, int bytes = 0) {
  Delivery item;
  item.call = std::make_unique<std::function<void()>>([ran, number] { ran->push_back(number); });
  if (bytes > 0) {
    item.value.bytes = std::make_shared<JBlockBytes>();
    item.value.bytes->owned.resize(static_cast<std::size_t>(bytes));
    item.value.bytes->data = item.value.bytes->owned.data();
    item.value.bytes->size = bytes;
  }
  return item;
}

template <class Condition>
bool eventually(Condition condition, milliseconds limit = milliseconds(5000)) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Host thread: runs what is queued until `count` items have run or the limit passes.
void runUntilCount(DeliveryQueue& queue, std::vector<int>* ran, std::size_t count) {
  const std::atomic<bool> noStop{false};
  const auto deadline = Clock::now() + milliseconds(5000);
  while (ran->size() < count && Clock::now() < deadline) {
    Delivery item;
    if (queue.take(&item, Clock::now() + milliseconds(10), noStop) && item.call) (*item.call)();
  }
}

struct BoundCase {
  const char* name;
  std::size_t countBound;
  std::size_t byteBound;
  std::vector<int> held;  // the bytes of each item queued before the push (0: an integer)
  int pushedBytes;
  bool pusherIsHost;
  bool hostWaiting;  // the host thread is blocked in JThread::waitFor on the pusher
  bool waits;
};

// Test names and failures show the case's name, not its bytes.
void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class DeliveryQueueBound : public testing::TestWithParam<BoundCase> {};

TEST_P(DeliveryQueueBound, APushWaitsOnlyWhereTheRulesSayAndNothingIsReordered) {
  const BoundCase& c = GetParam();
  DeliveryQueue queue(c.countBound, c.byteBound);
  std::vector<int> ran;
  for (std::size_t i = 0; i < c.held.size(); ++i) queue.pushOnHost(numbered(&ran, static_cast<int>(i), c.held[i]));
  const int last = static_cast<int>(c.held.size());

  std::atomic<bool> pushed{false};
  std::thread pusher;
  if (c.pusherIsHost) {
    EXPECT_TRUE(queue.pushOnHost(numbered(&ran, last, c.pushedBytes)));
    pushed = true;
  } else {
    pusher = std::thread([&] {
      EXPECT_TRUE(queue.push(numbered(&ran, last, c.pushedBytes)));
      pushed = true;
    });
    // Told after the pusher started: it may already wait for room, and must be let through.
    if (c.hostWaiting) queue.hostWaitBegins(pusher.get_id());
  }

  if (c.waits) {
    ASSERT_TRUE(eventually([&] { return queue.waitingPushers() == 1; })) << "the pusher never waited";
    EXPECT_FALSE(pushed.load());
    EXPECT_EQ(queue.pendingCount(), c.held.size());
  } else {
    ASSERT_TRUE(eventually([&] { return pushed.load(); })) << "the pusher still waits";
    EXPECT_EQ(queue.pendingCount(), c.held.size() + 1) << "queued beyond the bound where it must";
    std::size_t bytes = static_cast<std::size_t>(c.pushedBytes);
    for (int b : c.held) bytes += static_cast<std::size_t>(b);
    EXPECT_EQ(queue.pendingBytes(), bytes);
  }

  // The host runs what is held; a waiting pusher then gets room, and order is kept.
  runUntilCount(queue, &ran, c.held.size() + 1);
  if (pusher.joinable()) pusher.join();
  if (c.hostWaiting) queue.hostWaitEnds();
  std::vector<int> expected;
  for (int i = 0; i <= last; ++i) expected.push_back(i);
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(queue.pendingCount(), 0u);
  EXPECT_EQ(queue.pendingBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeliveryQueueBound,
    testing::Values(
        BoundCase{"WorkerBelowBothBounds", 4, 100, {0, 0, 10}, 10, false, false, false},
        BoundCase{"WorkerAtTheCountBound", 4, 100, {0, 0, 0, 0}, 0, false, false, true},
        BoundCase{"WorkerAtTheCountBoundWhileTheHostWaits", 4, 100, {0, 0, 0, 0}, 0, false, true, false},
        BoundCase{"HostAtTheCountBound", 4, 100, {0, 0, 0, 0}, 0, true, false, false},
        BoundCase{"WorkerBlockPastTheByteBound", 100, 100, {40, 40}, 40, false, false, true},
        BoundCase{"WorkerIntegerWhileTheBytesAreFull", 100, 100, {60, 60}, 0, false, false, false},
        BoundCase{"WorkerBlockPastTheByteBoundWhileTheHostWaits", 100, 100, {40, 40}, 40, false, true, false},
        BoundCase{"HostBlockPastTheByteBound", 100, 100, {40, 40}, 40, true, false, false},
        BoundCase{"WorkerBlockLargerThanTheBoundIntoNoBytes", 100, 100, {0, 0}, 500, false, false, false},
        BoundCase{"WorkerBlockLargerThanTheBoundBehindBytes", 100, 100, {1}, 500, false, false, true}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// A host wait lets only the awaited thread past the bounds: a wait for one worker must not let
// every other worker grow the queue meanwhile.
TEST(DeliveryQueueTest, AHostWaitLetsOnlyTheAwaitedThreadPastTheBound) {
  DeliveryQueue queue(2);
  std::vector<int> ran;
  queue.pushOnHost(numbered(&ran, 0));
  queue.pushOnHost(numbered(&ran, 1));

  std::atomic<bool> otherPushed{false};
  std::thread other([&] {
    EXPECT_TRUE(queue.push(numbered(&ran, 3)));
    otherPushed = true;
  });
  ASSERT_TRUE(eventually([&] { return queue.waitingPushers() == 1; })) << "the other worker never waited";

  std::atomic<bool> awaitedPushed{false};
  std::thread awaited([&] {
    EXPECT_TRUE(queue.push(numbered(&ran, 2)));
    awaitedPushed = true;
  });
  queue.hostWaitBegins(awaited.get_id());
  ASSERT_TRUE(eventually([&] { return awaitedPushed.load(); })) << "the awaited worker was held up";
  awaited.join();
  EXPECT_EQ(queue.pendingCount(), 3u) << "the awaited worker queued beyond the bound";
  EXPECT_FALSE(otherPushed.load()) << "a worker the host does not wait for went past the bound";
  EXPECT_EQ(queue.waitingPushers(), 1);

  // Room made while the wait still lasts lets the other worker in, in its turn.
  runUntilCount(queue, &ran, 4);
  other.join();
  queue.hostWaitEnds();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(DeliveryQueueTest, TheDefaultByteBoundIsSixtyFourMebibytes) {
  DeliveryQueue queue(4096);
  EXPECT_EQ(queue.byteBound(), std::size_t{64} * 1024 * 1024);
  EXPECT_EQ(queue.countBound(), 4096u);
}

// Many workers, each pushing numbered items through a small bound: each worker's items arrive
// in the order it pushed them, none lost, none beyond the bound.
TEST(DeliveryQueueTest, WorkersThroughASmallBoundKeepTheirOrderAndLoseNothing) {
  constexpr int kWorkers = 4;
  constexpr int kEach = 2000;
  DeliveryQueue queue(8, 64);
  std::vector<int> ran;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) queue.push(numbered(&ran, w * kEach + i, (i % 3) * 16));
    });
  }
  runUntilCount(queue, &ran, kWorkers * kEach);
  for (auto& worker : workers) worker.join();
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kWorkers * kEach));
  std::vector<int> next(kWorkers, 0);
  for (int number : ran) {
    const int w = number / kEach;
    ASSERT_EQ(number % kEach, next[w]) << "worker " << w << " out of order";
    ++next[w];
  }
  EXPECT_LE(queue.peakCount(), 8u);
}

// A waiting pusher is let go, its item dropped, when the queue closes or when its link leaves
// the graph.
TEST(DeliveryQueueTest, AWaitingPusherIsLetGoByAClosingOrByItsLinkLeaving) {
  for (bool byClosing : {true, false}) {
    DeliveryQueue queue(1);
    std::vector<int> ran;
    queue.pushOnHost(numbered(&ran, 0));
    auto link = std::make_shared<GraphLink>(nullptr, 0, nullptr, 0);
    std::atomic<int> result{-1};
    std::thread pusher([&] {
      Delivery item;
      item.link = link;
      result = queue.push(std::move(item)) ? 1 : 0;
    });
    ASSERT_TRUE(eventually([&] { return queue.waitingPushers() == 1; }));
    if (byClosing) {
      queue.close();
    } else {
      link->removed = true;
      queue.purge();
    }
    pusher.join();
    EXPECT_EQ(result.load(), 0) << (byClosing ? "closing" : "link removed");
    EXPECT_EQ(queue.pendingCount(), 1u) << "only the item held before";
  }
}

// Items of a removed link are dropped wherever they wait: queued by a worker, or left in the
// batch the host thread is running.
TEST(DeliveryQueueTest, PurgeDropsTheItemsOfRemovedLinksQueuedOrInTheBatch) {
  DeliveryQueue queue(100);
  auto kept = std::make_shared<GraphLink>(nullptr, 0, nullptr, 0);
  auto removed = std::make_shared<GraphLink>(nullptr, 0, nullptr, 1);
  auto onLink = [](const std::shared_ptr<GraphLink>& link, int bytes) {
    Delivery item;
    item.link = link;
    item.value.bytes = std::make_shared<JBlockBytes>();
    item.value.bytes->size = bytes;
    return item;
  };
  queue.pushOnHost(onLink(kept, 1));
  queue.pushOnHost(onLink(removed, 10));
  std::thread worker([&] {
    queue.push(onLink(removed, 100));
    queue.push(onLink(kept, 1000));
  });
  worker.join();
  ASSERT_EQ(queue.pendingBytes(), 1111u);
  removed->removed = true;
  queue.purge();
  EXPECT_EQ(queue.pendingCount(), 2u);
  EXPECT_EQ(queue.pendingBytes(), 1001u);
  const std::atomic<bool> noStop{false};
  std::vector<int> sizes;
  Delivery item;
  while (queue.take(&item, Clock::time_point::min(), noStop)) sizes.push_back(item.value.bytes->size);
  EXPECT_EQ(sizes, (std::vector<int>{1, 1000}));
}

// A sleeper that holds the host thread in its sleep until the test lets it go, counting the
// wake-ups it is sent meanwhile.
class GatedSleeper : public HostSleeper {
 public:
  void sleepUntil(Clock::time_point deadline) override {
    std::unique_lock<std::mutex> lock(mutex_);
    sleeping_ = true;
    changed_.notify_all();
    changed_.wait_until(lock, deadline, [&] { return open_; });
    sleeping_ = false;
  }
  void wake() override { ++wakes_; }
  // Test thread: waits (bounded) until the host thread is in its sleep.
  bool waitForSleep() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, milliseconds(10000), [&] { return sleeping_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int wakes() const { return wakes_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool sleeping_ = false;
  bool open_ = false;
  std::atomic<int> wakes_{0};
};

// A worker that queues several items while the host thread sleeps wakes it once: the items after
// the first are in the queue when the host takes it, so further wake-ups would only cost the
// worker a system call each and the host a needless look.
TEST(DeliveryQueueTest, PushesDuringOneSleepWakeTheHostOnce) {
  DeliveryQueue queue(64);
  GatedSleeper sleeper;
  queue.sleepIn(&sleeper);
  std::vector<int> ran;
  const std::atomic<bool> noStop{false};
  std::atomic<bool> took{false};
  std::thread host([&] {
    queue.adoptHostThread();
    took = queue.refill(Clock::now() + std::chrono::minutes(1), noStop);
  });
  ASSERT_TRUE(sleeper.waitForSleep());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.push(numbered(&ran, i)));
  EXPECT_EQ(sleeper.wakes(), 1);
  EXPECT_EQ(queue.pushWakes(), 1u);
  sleeper.open();
  host.join();
  ASSERT_TRUE(took.load());
  queue.adoptHostThread();
  Delivery item;
  while (queue.next(&item)) (*item.call)();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));  // one batch, in order

  // The next sleep is woken again.
  GatedSleeper next;
  queue.sleepIn(&next);
  std::thread second([&] {
    queue.adoptHostThread();
    took = queue.refill(Clock::now() + std::chrono::minutes(1), noStop);
  });
  ASSERT_TRUE(next.waitForSleep());
  EXPECT_TRUE(queue.push(numbered(&ran, 4)));
  EXPECT_EQ(next.wakes(), 1);
  EXPECT_EQ(queue.pushWakes(), 2u);
  next.open();
  second.join();
  EXPECT_TRUE(took.load());
  queue.sleepIn(nullptr);
}

// A stop set before wakeHost ends a host thread's wait for work at once.
TEST(DeliveryQueueTest, WakeHostEndsAWaitForWork) {
  DeliveryQueue queue(4);
  std::atomic<bool> stop{false};
  std::atomic<bool> returned{false};
  std::thread host([&] {
    queue.adoptHostThread();
    Delivery item;
    EXPECT_FALSE(queue.take(&item, Clock::now() + std::chrono::minutes(1), stop));
    returned = true;
  });
  stop = true;
  queue.wakeHost();
  ASSERT_TRUE(eventually([&] { return returned.load(); }, milliseconds(10000)));
  host.join();
}

}  // namespace
