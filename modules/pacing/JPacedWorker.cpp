#include "JPacedWorker.h"

#include <algorithm>
#include <utility>

#include "JComponent.h"
#include "JDebugScope.h"

JPacedWorker::JPacedWorker(int periodMs) : period_(std::max(periodMs, 1)) {}

JPacedWorker::~JPacedWorker() { stop(); }

void JPacedWorker::start(const std::string& moduleName, Step step) {
  if (running()) return;
  // A worker whose step ended it may still be returning from run(); join it before its
  // successor takes the step function.
  thread_.waitFor();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = false;
    rescheduled_ = false;
    moduleName_ = moduleName;
  }
  step_ = std::move(step);
  thread_ = JThread(this);
  thread_.start();
}

void JPacedWorker::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  thread_.waitFor();
}

void JPacedWorker::setPeriod(int periodMs) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    period_ = std::chrono::milliseconds(std::max(periodMs, 1));
    rescheduled_ = true;
  }
  wake_.notify_all();
}

int JPacedWorker::period() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(period_.count());
}

void JPacedWorker::setPaused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused_ == paused) return;
    paused_ = paused;
    rescheduled_ = true;
  }
  wake_.notify_all();
}

bool JPacedWorker::paused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paused_;
}

bool JPacedWorker::running() const { return thread_.isRunning(); }

long JPacedWorker::steps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return steps_;
}

void JPacedWorker::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  JDebugScope scope(moduleName_);
  Clock::time_point due = Clock::now() + period_;
  for (;;) {
    if (stopRequested_) return;
    if (rescheduled_) {
      rescheduled_ = false;
      due = Clock::now() + period_;
    }
    if (paused_) {
      wake_.wait(lock, [this] { return stopRequested_ || !paused_; });
      continue;
    }
    if (Clock::now() < due) {
      wake_.wait_until(lock, due, [this] { return stopRequested_ || rescheduled_ || paused_; });
      continue;
    }
    ++steps_;
    // The step broadcasts, which may wait for room in the host's queue: never under our lock,
    // or a host thread calling stop() or setPeriod() would wait on us in turn.
    lock.unlock();
    const bool more = step_();
    lock.lock();
    if (!more) return;
    due += period_;
    if (Clock::now() >= due + period_) due = Clock::now() + period_;
  }
}
