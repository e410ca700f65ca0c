// NetClientWorkerMandate: whether the socket client's started worker is still wanted, and the
// waits of that worker that a stop must cut short.
//
// `state` 0 is the stop request the worker tests at each step, but `state` is also 0 while the
// worker resolves the address on its first pass. The mandate says whether a started worker is
// still wanted, so that a stop in that interval is never lost: the worker changes `state` only
// while it holds the mandate (advance), and a withdrawal sets `state` to 0 and wakes every wait
// of the worker at once: the pause between connect attempts, and the wait for `lock`.
//
// Threads: grant on the thread that starts the worker (the host thread); withdraw on any
// thread; the waits and advance on the worker. Every member is safe to call from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "JCriticalSection.h"

class NetClientWorkerMandate {
 public:
  using Clock = std::chrono::steady_clock;

  // `state` is the module's connection state, `lock` the lock that the worker takes for its
  // writes; both outlive the mandate.
  NetClientWorkerMandate(std::atomic<unsigned char>& state, JCriticalSection& lock) : state_(state), lock_(lock) {}
  NetClientWorkerMandate(const NetClientWorkerMandate&) = delete;
  NetClientWorkerMandate& operator=(const NetClientWorkerMandate&) = delete;

  // A worker is about to start.
  void grant();
  // Sets `state` to 0 and ends the mandate; wakes the worker's waits.
  void withdraw();
  bool held() const { return held_.load(); }

  // Sets `state` to `next` unless the mandate has ended; false when it has.
  bool advance(unsigned char next);
  // Waits until `until`, or less when the mandate ends.
  void pauseUntil(Clock::time_point until);
  // Takes `lock_` in its turn; false (without it) once the mandate has ended.
  bool lockUnlessWithdrawn();

 private:
  std::atomic<unsigned char>& state_;
  JCriticalSection& lock_;
  std::mutex guard_;  // orders the worker's state changes against withdrawals
  std::condition_variable withdrawn_;
  std::atomic<bool> held_{false};  // written under guard_
};
