// The worker's mandate on its own: a withdrawal sets the state to 0, refuses later state changes
// and ends the worker's waits at once, the wait for a lock that another thread holds included.
#include "NetClientWorkerMandate.h"

#include <gtest/gtest.h>

#include <future>

#include "JTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(NetClientWorkerMandate, StateChangesOnlyWhileHeld) {
  std::atomic<unsigned char> state{0};
  JCriticalSection lock;
  NetClientWorkerMandate mandate(state, lock);
  EXPECT_FALSE(mandate.advance(1)) << "no worker was started";
  mandate.grant();
  EXPECT_TRUE(mandate.advance(2));
  EXPECT_EQ(state.load(), 2);
  mandate.withdraw();
  EXPECT_EQ(state.load(), 0);
  EXPECT_FALSE(mandate.held());
  EXPECT_FALSE(mandate.advance(1));
  EXPECT_EQ(state.load(), 0);
}

TEST(NetClientWorkerMandate, WithdrawalEndsThePauseAndTheWaitForTheLock) {
  std::atomic<unsigned char> state{0};
  JCriticalSection lock;
  NetClientWorkerMandate mandate(state, lock);
  mandate.grant();
  lock.lock();  // held by this thread, as close holds it while it waits for the worker
  std::atomic<bool> paused{false};
  auto worker = std::async(std::launch::async, [&] {
    paused = true;
    mandate.pauseUntil(Clock::now() + std::chrono::hours(1));
    return mandate.lockUnlessWithdrawn();
  });
  ASSERT_TRUE(jtest::eventually([&] { return paused.load(); }));
  mandate.withdraw();
  // An hour's pause and a lock that is never let go: only the withdrawal can end them.
  ASSERT_EQ(worker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(worker.get());
  lock.unlock();
}

}  // namespace
