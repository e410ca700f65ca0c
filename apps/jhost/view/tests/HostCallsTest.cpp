// A server thread's call on the host thread: run there between deliveries, waited for within
// its bound, given up at once when the run has ended, and never run after it was given up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "HostCalls.h"
#include "Runtime.h"

using namespace jhost;

namespace {

using std::chrono::milliseconds;

TEST(HostCalls, RunOnTheHostThreadAndAreWaitedFor) {
  Runtime runtime;
  HostCalls calls(runtime, milliseconds(5000));
  std::atomic<bool> stop{false};
  bool onHost = false;
  std::thread server([&] {
    EXPECT_TRUE(calls.run([&] { onHost = runtime.isHostThread(); }));
    stop = true;
  });
  runtime.runUntil([&] { return stop.load(); }, milliseconds(10000));
  server.join();
  EXPECT_TRUE(onHost);
}

TEST(HostCalls, AGivenUpCallNeverRunsAndCancelledOnesFailAtOnce) {
  Runtime runtime;
  HostCalls calls(runtime, milliseconds(100));
  std::atomic<int> ran{0};
  std::thread late([&] { EXPECT_FALSE(calls.run([&] { ++ran; })) << "the host thread is not running"; });
  late.join();
  runtime.runPending();
  EXPECT_EQ(ran, 0) << "a call given up is dropped when the host thread comes to it";

  HostCalls ended(runtime, milliseconds(60000));
  const auto start = std::chrono::steady_clock::now();
  std::thread waiting([&] { EXPECT_FALSE(ended.run([&] { ++ran; })); });
  ended.cancel();
  waiting.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "cancel ends the wait, not the bound";
  EXPECT_FALSE(ended.run([&] { ++ran; }));
  runtime.runPending();
  EXPECT_EQ(ran, 0);
}

}  // namespace
