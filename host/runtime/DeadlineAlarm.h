// DeadlineAlarm: tells a delivery loop that its deadline has come, so that the loop need not
// read the clock after every delivery (which would cost about a quarter of a delivery) and yet
// ends on time however long single deliveries take.
//
// Lifecycle. The alarm's thread starts with the first set() and ends with the alarm.
// Threads. set, clear: the loop's thread. rang: any thread, one relaxed load.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class DeadlineAlarm {
 public:
  using Clock = std::chrono::steady_clock;

  DeadlineAlarm() = default;
  ~DeadlineAlarm();
  DeadlineAlarm(const DeadlineAlarm&) = delete;
  DeadlineAlarm& operator=(const DeadlineAlarm&) = delete;

  // Rings once `deadline` has passed, in place of any earlier setting.
  void set(Clock::time_point deadline);
  // No ringing until the next set.
  void clear();
  // True once the deadline set last has passed (and it was not cleared since). Read the clock
  // to be sure: a ringing may lag or, just after a new set, belong to the old deadline.
  bool rang() const { return rang_.load(std::memory_order_relaxed); }

 private:
  void watch();

  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point deadline_ = Clock::time_point::max();  // guarded by mutex_
  bool armed_ = false;                                      // guarded by mutex_
  bool quit_ = false;                                       // guarded by mutex_
  std::atomic<bool> rang_{false};
  std::thread thread_;  // started by the first set(), on the loop's thread
};
