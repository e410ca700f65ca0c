#include "JCriticalSection.h"

#include <chrono>

JCriticalSection::JCriticalSection() : JReference(std::make_shared<std::recursive_timed_mutex>()) {}

JCriticalSection::~JCriticalSection() = default;

void JCriticalSection::lock() { referent()->lock(); }

void JCriticalSection::unlock() { referent()->unlock(); }

bool JCriticalSection::tryLock(int ms) {
  auto mutex = referent();
  if (ms <= 0) return mutex->try_lock();
  return mutex->try_lock_for(std::chrono::milliseconds(ms));
}

const char* JCriticalSection::className() const { return "JCriticalSection"; }

JObject* JCriticalSection::clone() const { return new JCriticalSection(*this); }
