/*
 * Exercises a worker that calls a step function once per period, in milliseconds, on a thread
 * other than the test's. Steps report through atomics or the worker's own counter, and the tests
 * poll these with a bounded wait instead of sleeping for a guessed time. Between them they pin
 * down how start, stop, pause, period changes, a step's return value and destruction affect one
 * another.
 */
#include "JPacedWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "JComponent.h"
#include "JTestSupport.h"

namespace {

using std::chrono::milliseconds;

// Long enough that a test finishing before it proves the worker was woken, not timed out.
constexpr int kLongPeriod = 60000;

TEST(JPacedWorkerTest, StepsComeUntilStopAndNoneAfter) {
  JPacedWorker worker(1);
  std::atomic<int> calls{0};
  worker.start("clock", [&] {
    ++calls;
    return true;
  });
  EXPECT_TRUE(worker.running());
  ASSERT_TRUE(jtest::eventually([&] { return calls.load() >= 3; }));
  worker.stop();
  EXPECT_FALSE(worker.running());
  // Read only after stop has returned, when no step may still be under way, so the count is final
  // and can be compared exactly.
  const int atStop = calls.load();
  EXPECT_EQ(worker.steps(), atStop);
  worker.stop();  // a second stop is harmless
  EXPECT_EQ(calls.load(), atStop);
}

TEST(JPacedWorkerTest, StopWakesAWorkerWaitingOutALongPeriod) {
  JPacedWorker worker(kLongPeriod);
  worker.start("slow", [] { return true; });
  worker.stop();
  EXPECT_FALSE(worker.running());
  // The first step comes after a full period, not at start, so a worker stopped at once has made
  // none.
  EXPECT_EQ(worker.steps(), 0);
}

TEST(JPacedWorkerTest, ANewPeriodCountsFromNow) {
  JPacedWorker worker(kLongPeriod);
  worker.start("slow", [] { return true; });
  // The wait under way was begun with 60000 ms; the new period has to cut it short for a step to
  // come in time.
  worker.setPeriod(1);
  EXPECT_TRUE(jtest::eventually([&] { return worker.steps() > 0; }));
  EXPECT_EQ(worker.period(), 1);
}

TEST(JPacedWorkerTest, PeriodsBelowOneAreTakenAsOne) {
  JPacedWorker worker(0);
  EXPECT_EQ(worker.period(), 1);
  worker.setPeriod(-5);
  EXPECT_EQ(worker.period(), 1);
}

TEST(JPacedWorkerTest, AStepReturningFalseEndsTheWorkerAndStartRunsAnother) {
  JPacedWorker worker(1);
  std::atomic<int> calls{0};
  auto once = [&] {
    ++calls;
    return false;
  };
  worker.start("once", once);
  ASSERT_TRUE(jtest::eventually([&] { return !worker.running(); }));
  EXPECT_EQ(calls.load(), 1);
  // Started again with no stop in between: a worker that ended itself must not block the next
  // start.
  worker.start("once", once);
  ASSERT_TRUE(jtest::eventually([&] { return !worker.running(); }));
  EXPECT_EQ(calls.load(), 2);
}

TEST(JPacedWorkerTest, APausedWorkerMakesNoStepsUntilResumed) {
  JPacedWorker worker(1);
  worker.setPaused(true);
  worker.start("paused", [] { return true; });
  // Bounded wait for something that must not happen: fifty periods pass without a step.
  EXPECT_FALSE(jtest::eventually([&] { return worker.steps() > 0; }, milliseconds(50)));
  EXPECT_TRUE(worker.running());
  worker.setPaused(false);
  EXPECT_TRUE(jtest::eventually([&] { return worker.steps() > 0; }));
}

TEST(JPacedWorkerTest, APausedWorkerStillStops) {
  JPacedWorker worker(1);
  worker.setPaused(true);
  worker.start("paused", [] { return true; });
  worker.stop();
  EXPECT_FALSE(worker.running());
}

TEST(JPacedWorkerTest, StepsRunInTheModulesDebugScope) {
  jtest::DebugCapture debug;
  JPacedWorker worker(1);
  worker.start("clock", [] {
    JComponent::debug("tick");
    // Ending after one step keeps the capture at exactly one entry, which the size check below
    // relies on.
    return false;
  });
  ASSERT_TRUE(jtest::eventually([&] { return debug.contains("tick"); }));
  worker.stop();
  ASSERT_EQ(debug.modules().size(), 1u);
  EXPECT_EQ(debug.modules()[0], "clock");
}

// Thousands of starts and stops, repeated starts among them, never have two steps at once (two
// workers) and never leave a worker running after stop.
TEST(JPacedWorkerTest, StartAndStopThousandsOfTimesNeverRunsTwoWorkers) {
  std::atomic<int> inStep{0};
  std::atomic<int> overlaps{0};
  auto step = [&] {
    // fetch_add returns the count before adding, so anything but 0 means another step is still
    // inside.
    if (inStep.fetch_add(1) != 0) ++overlaps;
    inStep.fetch_sub(1);
    return true;
  };
  JPacedWorker worker(1);
  for (int round = 0; round < 3000; ++round) {
    worker.start("stress", step);
    if (round % 3 == 0) worker.start("stress", step);
    // Changes the period of a live worker: round 5 sets 2, round 10 sets 1.
    if (round % 5 == 0) worker.setPeriod(1 + round % 2);
    worker.stop();
    ASSERT_FALSE(worker.running()) << "round " << round;
  }
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(JPacedWorkerTest, DestroyingARunningWorkerWaitsForItsStep) {
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  {
    JPacedWorker worker(1);
    worker.start("slow step", [&] {
      entered = true;
      // A slow step (a host pushing back): the destructor must wait it out.
      std::this_thread::sleep_for(milliseconds(20));
      finished = true;
      return true;
    });
    // Without this wait the worker could be destroyed before its first step, and finished would
    // stay false.
    ASSERT_TRUE(jtest::eventually([&] { return entered.load(); }));
  }
  EXPECT_TRUE(finished.load());
}

}  // namespace
