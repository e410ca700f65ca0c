#include "JCriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "JTestSupport.h"

namespace {

// Whether another thread could take `section` right now (taking and releasing it if so).
bool freeForAnotherThread(JCriticalSection section) {
  return std::async(std::launch::async, [section]() mutable {
           if (!section.tryLock(0)) return false;
           section.unlock();
           return true;
         }).get();
}

}  // namespace

TEST(JCriticalSectionTest, HolderMayTakeItAgainAndOthersWaitUntilFullyReleased) {
  JCriticalSection section;
  section.lock();
  section.lock();
  EXPECT_TRUE(section.tryLock(0)) << "the holder takes it once more";
  EXPECT_FALSE(freeForAnotherThread(section));
  section.unlock();
  section.unlock();
  EXPECT_FALSE(freeForAnotherThread(section)) << "still held once";
  section.unlock();
  EXPECT_TRUE(freeForAnotherThread(section));
}

TEST(JCriticalSectionTest, CopiesOfTheHandleAreTheSameLock) {
  JCriticalSection section;
  JCriticalSection copy = section;
  section.lock();
  EXPECT_FALSE(freeForAnotherThread(copy));
  section.unlock();
  EXPECT_TRUE(freeForAnotherThread(copy));
}

TEST(JCriticalSectionTest, TimedTryLockGivesUpWhileAnotherThreadHoldsIt) {
  JCriticalSection section;
  section.lock();
  bool taken = std::async(std::launch::async, [section]() mutable { return section.tryLock(20); }).get();
  EXPECT_FALSE(taken);
  section.unlock();
  EXPECT_TRUE(freeForAnotherThread(section)) << "the timed-out wait still stands in line";
}

TEST(JCriticalSectionTest, GuardReleasesAtTheEndOfItsScope) {
  JCriticalSection section;
  {
    JLockGuard guard(section);
    EXPECT_FALSE(freeForAnotherThread(section));
  }
  EXPECT_TRUE(freeForAnotherThread(section));
}

// A thread that lets go of the lock and asks for it again at once goes behind one that waits.
TEST(JCriticalSectionTest, AWaitingThreadGetsItBeforeTheReleaserTakesItAgain) {
  JCriticalSection section;
  section.lock();
  std::atomic<bool> waiting{false};
  std::atomic<bool> hadIt{false};
  std::thread other([&] {
    // Asked once the thread stands in line, before it could have the lock.
    const bool taken = section.lockUnless([&] {
      waiting = true;
      return false;
    });
    hadIt = taken;
    section.unlock();
  });
  ASSERT_TRUE(jtest::eventually([&] { return waiting.load(); }));
  section.unlock();
  // A newcomer gets the lock only once the waiting thread has had it (which may already have
  // happened, the waiter taking and leaving it before this line runs).
  if (section.tryLock(0)) {
    EXPECT_TRUE(hadIt.load()) << "someone waits: not free for a newcomer";
    section.unlock();
  }
  section.lock();
  EXPECT_TRUE(hadIt.load()) << "the releaser took the lock back before the waiting thread";
  section.unlock();
  other.join();
}

TEST(JCriticalSectionTest, AGivenUpWaitEndsWithoutTheLockAndLeavesTheLine) {
  JCriticalSection section;
  section.lock();
  std::atomic<bool> stop{false};
  std::atomic<bool> asked{false};
  auto waiter = std::async(std::launch::async, [&] {
    return section.lockUnless([&] {
      asked = true;
      return stop.load();
    });
  });
  ASSERT_TRUE(jtest::eventually([&] { return asked.load(); }));
  stop = true;
  section.wakeWaiters();
  EXPECT_FALSE(waiter.get());
  section.unlock();
  EXPECT_TRUE(freeForAnotherThread(section)) << "the given-up wait still stands in line";
}

// Two threads take and let go one lock, nested or not, starting at any point of the other's
// takings (the first thread has had the lock alone for a few before the other exists). A plain
// count shows whether both ever held it at once (and ThreadSanitizer sees the race).
TEST(JCriticalSectionTest, TakingsOfTwoThreadsNeverOverlap) {
  constexpr int rounds = 40;
  constexpr int takings = 2000;
  for (int round = 0; round < rounds; ++round) {
    JCriticalSection section;
    long count = 0;
    bool inside = false;
    bool overlapped = false;
    auto take = [&](int n) {
      for (int i = 0; i < n; ++i) {
        JLockGuard guard(section);
        if (inside) overlapped = true;
        inside = true;
        if (i % 3 == 0) {
          JLockGuard again(section);  // a nested taking, let go first
          ++count;
        } else {
          ++count;
        }
        inside = false;
      }
    };
    take(1 + round % 5);  // the first thread's own, before the other exists
    std::thread other([&] { take(takings); });
    take(takings);
    other.join();
    ASSERT_FALSE(overlapped) << "round " << round;
    ASSERT_EQ(count, 2L * takings + 1 + round % 5) << "round " << round;
    EXPECT_TRUE(freeForAnotherThread(section)) << "round " << round;
  }
}

// A nested hold stands when another thread asks, as often as it was taken, and passes to the
// asker once let go as often.
TEST(JCriticalSectionTest, ANestedHoldStandsWhenAnotherAsks) {
  JCriticalSection section;
  section.lock();
  section.lock();
  std::atomic<bool> taken{false};
  std::thread other([&] {
    section.lock();
    taken = true;
    section.unlock();
  });
  EXPECT_FALSE(jtest::eventually([&] { return taken.load(); }, std::chrono::milliseconds(50)));
  section.unlock();
  EXPECT_FALSE(jtest::eventually([&] { return taken.load(); }, std::chrono::milliseconds(50))) << "still held once";
  section.unlock();
  EXPECT_TRUE(jtest::eventually([&] { return taken.load(); }));
  other.join();
}

TEST(JCriticalSectionTest, AnAssignedHandleIsTheOtherLockFromThenOn) {
  JCriticalSection handle;
  const JCriticalSection first = handle;  // the lock the handle was made with
  JCriticalSection other;
  handle.lock();  // taken and let go once before: the handle has been used as made
  handle.unlock();
  handle = other;
  handle = handle;
  handle = JCriticalSection(other);  // the same lock again: nothing changes
  handle.lock();
  EXPECT_FALSE(freeForAnotherThread(other));
  EXPECT_TRUE(freeForAnotherThread(first)) << "the first lock is another lock";
  handle.unlock();
  EXPECT_TRUE(freeForAnotherThread(other));
}

// One thread assigns a handle to another lock while this one takes and lets go through it with
// JLockGuard: each taking finds a living lock, the one before the assignment or after, and its
// guard lets go of the very lock it took, so both end free (AddressSanitizer and
// ThreadSanitizer watch the handle's state meanwhile).
TEST(JCriticalSectionTest, GuardedTakingsThroughAHandleBeingAssignedLeaveBothLocksFree) {
  for (int round = 0; round < 100; ++round) {
    JCriticalSection other;
    auto handle = std::make_unique<JCriticalSection>();
    const JCriticalSection first = *handle;
    std::atomic<bool> assigned{false};
    std::thread assigner([&] {
      *handle = other;
      assigned = true;
    });
    int takings = 0;
    for (int i = 0; i < 100000 && (!assigned.load() || takings < 3); ++i) {
      JLockGuard guard(*handle);
      ++takings;
    }
    assigner.join();
    ASSERT_TRUE(assigned.load());
    ASSERT_TRUE(freeForAnotherThread(first)) << "round " << round;
    ASSERT_TRUE(freeForAnotherThread(other)) << "round " << round;
  }
}

// The guard lets go of the lock it took, not of the one its handle names at the end of the
// scope: the handle is assigned another lock inside it.
TEST(JCriticalSectionTest, GuardLetsGoOfTheLockItTookAfterItsHandleIsAssigned) {
  JCriticalSection handle;
  const JCriticalSection first = handle;
  JCriticalSection other;
  {
    JLockGuard guard(handle);
    handle = other;
    EXPECT_FALSE(freeForAnotherThread(first));
    EXPECT_TRUE(freeForAnotherThread(other));
  }
  EXPECT_TRUE(freeForAnotherThread(first)) << "the lock taken is still held";
  EXPECT_TRUE(freeForAnotherThread(other));
}

#if defined(NDEBUG)
TEST(JCriticalSectionDeathTest, UnlockByAThreadThatDoesNotHoldItStopsADebugBuild) {
  GTEST_SKIP() << "a build without assertions does not stop at contract errors";
}
#else
// Letting go of a lock this thread does not hold is a contract error: never taken, or held by
// another thread.
TEST(JCriticalSectionDeathTest, UnlockByAThreadThatDoesNotHoldItStopsADebugBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  JCriticalSection section;
  EXPECT_DEATH(section.unlock(), "does not hold the lock");
  EXPECT_DEATH(
      {
        std::thread holder([&] { section.lock(); });
        holder.join();
        section.unlock();
      },
      "does not hold the lock");
}
#endif
