#include "JCriticalSection.h"

#include <gtest/gtest.h>

#include <future>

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
}

TEST(JCriticalSectionTest, GuardReleasesAtTheEndOfItsScope) {
  JCriticalSection section;
  {
    JLockGuard guard(section);
    EXPECT_FALSE(freeForAnotherThread(section));
  }
  EXPECT_TRUE(freeForAnotherThread(section));
}
