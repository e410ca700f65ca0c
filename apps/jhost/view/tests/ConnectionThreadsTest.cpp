// The live view's connection threads: none until a connection comes, as many as are busy at
// once up to the bound, a connection beyond it served when a thread comes free, idle ones ended,
// and what waits still served at shutdown.
#include "ConnectionThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "JTestSupport.h"

using namespace jhost;

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

// Jobs that stay busy until the test lets them go.
class Gate {
 public:
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++inside_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int inside() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inside_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  bool open_ = false;
};

TEST(ConnectionThreads, ThreadsComeWithTheConnectionsUpToTheBoundAndGoWhenIdle) {
  ConnectionThreads threads(3, std::chrono::milliseconds(50));
  EXPECT_EQ(threads.threads(), 0u) << "no thread before a connection";

  Gate gate;
  std::atomic<int> served{0};
  for (int i = 0; i < 5; ++i) {
    threads.enqueue([&] {
      gate.wait();
      ++served;
    });
  }
  ASSERT_TRUE(jtest::eventually([&] { return gate.inside() == 3; }, kDeadline));
  EXPECT_EQ(threads.threads(), 3u) << "three busy at once, no more";
  EXPECT_EQ(served.load(), 0);
  gate.open();
  ASSERT_TRUE(jtest::eventually([&] { return served.load() == 5; }, kDeadline))
      << "the two beyond the bound are served once threads come free";
  EXPECT_TRUE(jtest::eventually([&] { return threads.threads() == 0; }, kDeadline)) << "idle threads end";

  // A connection after that gets a thread again.
  threads.enqueue([&] { ++served; });
  EXPECT_TRUE(jtest::eventually([&] { return served.load() == 6; }, kDeadline));
}

TEST(ConnectionThreads, AFreeThreadTakesTheNextConnectionInsteadOfANewOne) {
  ConnectionThreads threads(8, std::chrono::seconds(60));
  std::atomic<int> served{0};
  for (int i = 0; i < 20; ++i) {
    threads.enqueue([&] { ++served; });
    ASSERT_TRUE(jtest::eventually([&] { return served.load() == i + 1 && threads.freeThreads() == 1; }, kDeadline));
  }
  EXPECT_EQ(threads.threads(), 1u) << "one connection at a time needs one thread";
}

TEST(ConnectionThreads, ShutdownServesWhatWaitsAndEndsEveryThread) {
  std::atomic<int> served{0};
  Gate gate;
  {
    ConnectionThreads threads(1, std::chrono::seconds(60));
    threads.enqueue([&] {
      gate.wait();
      ++served;
    });
    threads.enqueue([&] { ++served; });  // waits: the one thread is busy
    ASSERT_TRUE(jtest::eventually([&] { return gate.inside() == 1; }, kDeadline));
    gate.open();
    threads.shutdown();
    EXPECT_EQ(served.load(), 2);
    EXPECT_EQ(threads.threads(), 0u);
    threads.enqueue([&] { ++served; });  // after shutdown: nothing runs
  }
  EXPECT_EQ(served.load(), 2);
}

}  // namespace
