/*
 * Tests starting, waiting for and releasing threads through JThread handles. A runnable is a
 * JObject whose run() the thread calls; it lives on the test's stack, so each test waits for the
 * thread or for a flag set at the end of run() before leaving. Gates and atomic flags fix the
 * order of events between the two threads. ObservedTest also installs a wait observer, whose
 * callbacks run on the waiting thread and show whether a wait really blocked.
 */
#include "JThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "JException.h"
#include "JTestSupport.h"

namespace {

// A gate a runnable waits at until the test opens it (with a deadline, so no test can hang).
class Gate {
 public:
  void open() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // Set under the mutex, so a waiter between its check and its sleep cannot miss the
      // notification.
      open_ = true;
    }
    changed_.notify_all();
  }
  bool waitOpen() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a gate opened before the wait as well as spurious wakeups. Answers
    // false if 10 s pass with the gate shut.
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class RecordingRunnable : public JObject {
 public:
  void run() override {
    runs.fetch_add(1);
    ranOn = std::this_thread::get_id();
    if (gate != nullptr) gate->waitOpen();
    // Set last, so a reader that sees true also sees ranOn, which is not atomic itself.
    finished.store(true);
  }
  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};
  std::thread::id ranOn;
  Gate* gate = nullptr;
};

class CountingObserver : public JThread::WaitObserver {
 public:
  void beforeWait(std::thread::id awaited) override {
    {
      std::lock_guard<std::mutex> guard(mutex);
      lastAwaited = awaited;
    }
    before.fetch_add(1);
    // Called after the mutex is released, so a hook may call awaited() without deadlocking.
    if (onBefore) onBefore();
  }
  void afterWait() override {
    after.fetch_add(1);
    if (onAfter) onAfter();
  }
  std::thread::id awaited() {
    std::lock_guard<std::mutex> guard(mutex);
    return lastAwaited;
  }
  std::atomic<int> before{0};
  std::atomic<int> after{0};
  std::mutex mutex;
  std::thread::id lastAwaited;  // guarded by mutex
  std::function<void()> onBefore;
  std::function<void()> onAfter;
};

// Installs an observer for one test and removes it again.
class ObservedTest : public ::testing::Test {
 protected:
  void SetUp() override { JThread::setWaitObserver(&observer); }
  // The observer is a member of the fixture, so it has to be uninstalled before the fixture is
  // destroyed.
  void TearDown() override { JThread::setWaitObserver(nullptr); }
  CountingObserver observer;
};

}  // namespace

TEST_F(ObservedTest, RunsTheRunnableOnceOnAThreadOfItsOwn) {
  RecordingRunnable body;
  JThread thread(&body);
  EXPECT_FALSE(thread.isStarted());
  thread.start();
  // This start may meet a running thread and the one further down a finished thread; neither may
  // run the body again.
  thread.start();
  thread.waitFor();
  EXPECT_TRUE(body.finished.load());
  EXPECT_FALSE(thread.isRunning());
  thread.start();
  thread.waitFor();
  thread.waitFor();
  EXPECT_EQ(body.runs.load(), 1) << "start only works once";
  EXPECT_NE(body.ranOn, std::this_thread::get_id());
  EXPECT_TRUE(thread.isStarted());
}

TEST_F(ObservedTest, WaitForANeverStartedOrEmptyThreadReturnsAtOnceWithoutObserver) {
  RecordingRunnable body;
  JThread neverStarted(&body);
  neverStarted.waitFor();
  JThread empty;
  // With no runnable there is nothing to run, so start() leaves the thread unstarted.
  empty.start();
  empty.waitFor();
  EXPECT_FALSE(empty.isStarted());
  EXPECT_EQ(body.runs.load(), 0);
  EXPECT_EQ(observer.before.load(), 0);
}

TEST_F(ObservedTest, ObserverIsToldAroundAWaitThatBlocks) {
  Gate gate;
  RecordingRunnable body;
  body.gate = &gate;
  JThread thread(&body);
  bool finishedBeforeAfterWait = false;
  // The observer runs on the waiting thread just before it blocks: opening the gate there lets
  // the thread finish only once the wait has begun.
  observer.onBefore = [&] { gate.open(); };
  observer.onAfter = [&] { finishedBeforeAfterWait = body.finished.load(); };
  thread.start();
  thread.waitFor();
  EXPECT_EQ(observer.before.load(), 1);
  EXPECT_EQ(observer.after.load(), 1);
  EXPECT_TRUE(finishedBeforeAfterWait);
  EXPECT_EQ(observer.awaited(), body.ranOn) << "the observer is told which thread is awaited";

  thread.waitFor();
  EXPECT_EQ(observer.before.load(), 1) << "a wait for a joined thread does not block";
}

TEST_F(ObservedTest, WaitUntilEndsOnItsConditionOrItsTimeAndTellsWhichThreadIsAwaited) {
  Gate gate;
  RecordingRunnable body;
  body.gate = &gate;
  JThread thread(&body);
  thread.start();
  // The condition comes true only once the observer knows of the wait.
  observer.onBefore = [&] { gate.open(); };
  // The gate is still shut when the condition is first checked, so the wait has to begin before
  // run() can finish.
  EXPECT_TRUE(thread.waitUntil([&] { return body.finished.load(); }, 5000));
  EXPECT_EQ(observer.before.load(), 1);
  EXPECT_EQ(observer.after.load(), 1);
  EXPECT_EQ(observer.awaited(), body.ranOn);

  observer.onBefore = nullptr;
  // A wait that runs out of time still gets its afterWait() call, hence the count of 2.
  EXPECT_FALSE(thread.waitUntil([] { return false; }, 20));
  EXPECT_EQ(observer.after.load(), 2);
  // The condition is checked before the time, so even 0 ms answers true.
  EXPECT_TRUE(thread.waitUntil([] { return true; }, 0));
  EXPECT_EQ(observer.before.load(), 2) << "a condition already true does not wait";
  thread.waitFor();
}

TEST_F(ObservedTest, WaitForAFinishedThreadDoesNotTellTheObserver) {
  RecordingRunnable body;
  JThread thread(&body);
  thread.start();
  // Polls instead of waiting, so that the waitFor() below is the first wait and meets a thread
  // already over.
  ASSERT_TRUE(jtest::eventually([&] { return !thread.isRunning(); }));
  thread.waitFor();
  EXPECT_EQ(observer.before.load(), 0);
}

namespace {

// Waits for its own thread from inside run(), as a module's close() can when the worker
// itself ends the connection.
class SelfWaiter : public JObject {
 public:
  void run() override {
    wasCurrent = thread.isCurrentThread();
    thread.waitFor();
    returned.store(true);
  }
  JThread thread;
  bool wasCurrent = false;
  std::atomic<bool> returned{false};
};

}  // namespace

TEST(JThreadTest, WaitForOnTheThreadItselfReturnsAtOnce) {
  SelfWaiter body;
  // Assigned after construction because the thread needs the address of the body that holds it.
  body.thread = JThread(&body);
  JThread handle = body.thread;
  handle.start();
  // Would hang if the waitFor() inside run() blocked on its own thread.
  handle.waitFor();
  EXPECT_TRUE(body.returned.load());
  EXPECT_TRUE(body.wasCurrent);
  EXPECT_FALSE(handle.isCurrentThread());
}

namespace {

// Holds the only handle of its thread and lets it go from inside run().
class LastHandleOwner : public JObject {
 public:
  void run() override {
    gate.waitOpen();
    // The gate opens only after the test's own handle is gone, so this drops the last one. Joining
    // here would make the thread wait for itself.
    thread = JThread();
    released.store(true);
  }
  Gate gate;
  JThread thread;
  std::atomic<bool> released{false};
};

}  // namespace

TEST(JThreadTest, LastHandleReleasedOnTheThreadItselfDetachesIt) {
  LastHandleOwner body;
  {
    JThread handle(&body);
    body.thread = handle;
    handle.start();
  }
  body.gate.open();
  // No handle is left to wait on, so the test polls the flag, which is the last thing run()
  // touches in the body.
  EXPECT_TRUE(jtest::eventually([&] { return body.released.load(); }));
}

namespace {

class ThrowingRunnable : public JObject {
 public:
  void run() override { throw new JException("worker failed"); }
};

}  // namespace

TEST(JThreadTest, FailureEscapingRunStillEndsTheThread) {
  ThrowingRunnable body;
  JThread thread(&body);
  thread.start();
  // An exception leaving a thread's outermost function would end the process, so getting past this
  // wait shows that it was caught.
  thread.waitFor();
  EXPECT_FALSE(thread.isRunning());
}

TEST(JThreadTest, PriorityIsRecordedWithinItsRange) {
  JThread thread;
  EXPECT_EQ(thread.getPriority(), JThread::TNORM_PRIORITY);
  struct Case {
    int asked;
    int recorded;
  };
  for (const Case& c : {Case{JThread::TNORM_PRIORITY + 1, 6}, Case{JThread::TMAX_PRIORITY, 10}, Case{11, 10},
                        Case{0, 1}, Case{-3, 1}}) {
    // Values outside 1 to 10 are clamped to the nearer end: 11 is recorded as 10, and 0 and -3 as
    // 1.
    thread.setPriority(c.asked);
    EXPECT_EQ(thread.getPriority(), c.recorded) << c.asked;
  }
}
