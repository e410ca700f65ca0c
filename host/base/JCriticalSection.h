// JCriticalSection: a re-entrant lock, shared by handle.
//
// The thread that holds it may take it again; it is free once unlocked as often as locked.
// Copies of the handle are the same lock.
#pragma once

#include <mutex>

#include "JObject.h"
#include "JReference.h"

class JCriticalSection : public JObject, public JReference<std::recursive_timed_mutex> {
 public:
  JCriticalSection();
  JCriticalSection(const JCriticalSection&) = default;
  JCriticalSection& operator=(const JCriticalSection&) = default;
  ~JCriticalSection() override;

  virtual void lock();
  virtual void unlock();
  // Takes the lock if it is free (or held by this thread) within `ms` milliseconds.
  bool tryLock(int ms = 0);

  const char* className() const override;
  JObject* clone() const override;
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
