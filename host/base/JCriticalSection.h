// JCriticalSection: a re-entrant lock, shared by handle.
//
// The thread that holds it may take it again; it is free once unlocked as often as locked.
// Copies of the handle are the same lock; assigning a handle makes it name another lock from then
// on (a taking already made stays on the lock it was made on: let it go through JLockGuard, which
// keeps that lock, or through a handle that still names it).
//
// Fair: threads that wait for it get it in the order they asked, so a thread that lets it go and
// asks again at once goes behind those already waiting and cannot starve them. A wait can be
// given up: lockUnless() ends, without the lock, once its condition holds.
//
// Every operation may be called from any thread. Unlocking a lock the calling thread does not
// hold is a contract error: a build with assertions stops there; without them the call does
// nothing.
#pragma once

#include <functional>

#include "JObject.h"
#include "JReference.h"

struct JLockState;

class JCriticalSection : public JObject, public JReference<JLockState> {
 public:
  JCriticalSection();
  JCriticalSection(const JCriticalSection& other) = default;
  // Makes this handle name the lock `other` is.
  JCriticalSection& operator=(const JCriticalSection& other) = default;
  ~JCriticalSection() override;

  // Waits its turn and takes the lock, or takes it once more when this thread holds it.
  virtual void lock();
  // Lets go of one taking by this thread; the last one frees the lock for the longest waiter.
  virtual void unlock();
  // Takes the lock if it is free (or held by this thread) within `ms` milliseconds; with 0 only
  // when it is free now and nobody waits for it.
  bool tryLock(int ms = 0);
  // Waits its turn for the lock unless `giveUp` answers true: true holding the lock, false
  // (not holding it) once `giveUp` did. `giveUp` is asked when the wait starts and whenever the
  // waiter wakes (at least after each wakeWaiters()); it must be quick and must not use this lock.
  bool lockUnless(const std::function<bool()>& giveUp);
  // Makes every lockUnless() wait ask its condition again: call it after making one hold.
  void wakeWaiters();

  const char* className() const override;
  JObject* clone() const override;
};

// Holds a JCriticalSection for a scope. It keeps the lock it took, so the scope's end lets go of
// that lock even when the handle it was given names another one by then.
class JLockGuard {
 public:
  explicit JLockGuard(const JCriticalSection& section) : held_(section) { held_.lock(); }
  ~JLockGuard() { held_.unlock(); }
  JLockGuard(const JLockGuard&) = delete;
  JLockGuard& operator=(const JLockGuard&) = delete;

 private:
  JCriticalSection held_;
};
