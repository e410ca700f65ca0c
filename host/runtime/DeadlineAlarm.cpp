#include "DeadlineAlarm.h"

#include <algorithm>

DeadlineAlarm::~DeadlineAlarm() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DeadlineAlarm::set(Clock::time_point deadline) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    deadline_ = deadline;
    armed_ = true;
    rang_.store(false, std::memory_order_relaxed);
  }
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { watch(); });
  } else {
    changed_.notify_all();
  }
}

void DeadlineAlarm::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_ = false;
  rang_.store(false, std::memory_order_relaxed);
}

void DeadlineAlarm::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (!armed_) {
      changed_.wait(lock);
      continue;
    }
    // The deadline is compared here, not handed to wait_until when it has passed already:
    // where the C++ library waits on the system clock (MinGW), converting a deadline far off
    // either way can overflow into one that never comes.
    const auto now = Clock::now();
    if (now >= deadline_) {
      rang_.store(true, std::memory_order_relaxed);
      armed_ = false;
      continue;
    }
    // Woken at least every second, so that a deadline far off needs no conversion of its own.
    changed_.wait_until(lock, std::min(deadline_, now + std::chrono::seconds(1)));
  }
}
