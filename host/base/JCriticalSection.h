// JCriticalSection: a re-entrant lock, shared by handle.
//
// The thread that holds it may take it again; it is free once unlocked as often as locked.
// Copies of the handle are the same lock.
//
// Fair: threads that wait for it get it in the order they asked, so a thread that releases it
// and asks again at once goes behind those already waiting and cannot starve them. A wait can
// be given up: lockUnless() ends, without the lock, once its condition holds.
//
// Cheap for one thread: while only one thread has ever taken the lock, its takings and lettings
// go cost no locked instruction beyond the handle's guard (where the system has a process-wide
// barrier: Linux). The first other thread that asks pays a system call, once for the lock's life.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "JObject.h"
#include "JReference.h"

struct JLockState;

class JCriticalSection : public JObject, public JReference<JLockState> {
 public:
  JCriticalSection();
  JCriticalSection(const JCriticalSection& other);
  // Makes this handle the lock `other` is (nothing changes when it is already).
  JCriticalSection& operator=(const JCriticalSection& other);
  ~JCriticalSection() override;
  // A lock's handle changes only by assignment (above), which keeps what lock and unlock read
  // without the handle's guard alive.
  void replaceReferent(ReferentPtr) = delete;
  ReferentPtr releaseReferent() = delete;
  void exchangeReferent(ReferentPtr&) = delete;
  void swapReferents(JReference&) = delete;

  virtual void lock();
  virtual void unlock();
  // Takes the lock if it is free (or held by this thread) within `ms` milliseconds; with 0 only
  // when it is free now and nobody waits for it.
  bool tryLock(int ms = 0);
  // Waits its turn for the lock unless `giveUp` answers true: true holding the lock, false
  // (not holding it) once `giveUp` did. `giveUp` is asked when the wait starts and after each
  // wakeWaiters(); it must be quick and must not use this lock.
  bool lockUnless(const std::function<bool()>& giveUp);
  // Makes every lockUnless() wait ask its condition again: call it after making one hold. Any
  // thread, holding the lock or not.
  void wakeWaiters();

  const char* className() const override;
  JObject* clone() const override;

 private:
  // Until this handle is first assigned, lock and unlock use the state it was made with straight
  // away, without the handle's guard (two locked instructions a taking): nothing can replace it
  // meanwhile. An assignment first raises `assigned_` (readers then go through the guard) and
  // keeps that first state in `firstKept_` for the handle's life, since a reader that saw the
  // flag still down may be using it; "a reader sees the old referent or the new one" holds.
  JLockState* first_;                    // the state made or copied at construction
  std::atomic<bool> assigned_{false};    // raised once, by the first assignment that changes it
  std::shared_ptr<JLockState> firstKept_;  // written once, before assigned_ is raised

  // Calls `use` with the state that lock and unlock work on, guarded as above.
  template <class Use>
  decltype(auto) withState(Use&& use) {
    if (!assigned_.load(std::memory_order_acquire)) return use(*first_);
    return peek(use);
  }
  // The state for a wait, which must not hold the handle's guard meanwhile: the first state
  // without a count (the handle keeps it), or once assigned a counted snapshot.
  std::shared_ptr<JLockState> stateForWait() const;
};

// Holds a JCriticalSection for a scope.
class JLockGuard {
 public:
  explicit JLockGuard(JCriticalSection& section) : section_(section) { section_.lock(); }
  ~JLockGuard() { section_.unlock(); }
  JLockGuard(const JLockGuard&) = delete;
  JLockGuard& operator=(const JLockGuard&) = delete;

 private:
  JCriticalSection& section_;
};
