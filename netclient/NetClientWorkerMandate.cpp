/*
 * Holds the flag and the connection state under one mutex, so an advance either comes before a
 * withdrawal, which then zeroes it, or is refused.
 */
#include "NetClientWorkerMandate.h"

void NetClientWorkerMandate::grant() {
  std::lock_guard<std::mutex> guard(guard_);
  held_.store(true);
}

void NetClientWorkerMandate::withdraw() {
  {
    std::lock_guard<std::mutex> guard(guard_);
    held_.store(false);
    state_.store(0);
  }
  withdrawn_.notify_all();
  lock_.wakeWaiters();  // a worker waiting for the lock gives up
}

bool NetClientWorkerMandate::advance(unsigned char next) {
  std::lock_guard<std::mutex> guard(guard_);
  if (!held_.load()) return false;
  state_.store(next);
  return true;
}

void NetClientWorkerMandate::pauseUntil(Clock::time_point until) {
  std::unique_lock<std::mutex> guard(guard_);
  // The flag changes under this same mutex, so a withdrawal cannot slip in between the test and
  // the sleep.
  withdrawn_.wait_until(guard, until, [this] { return !held_.load(); });
}

bool NetClientWorkerMandate::lockUnlessWithdrawn() {
  return lock_.lockUnless([this] { return !held_.load(); });
}
