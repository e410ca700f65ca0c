// JPacedWorker: one worker thread that calls a step function once per period until it is
// stopped, paused, or the step says it is done.
//
// Lifecycle. start() runs a worker unless one is already running (never two); stop() asks it to
// end, wakes it from its wait and waits until it has. A stop asked for before the worker first
// waits is never lost. The destructor stops. start() after stop(), or after the step has ended
// the worker, runs a new worker.
//
// Pacing. The first step comes one period after start (or after resuming from a pause). Steps
// keep to a fixed schedule; a worker that falls more than a period behind (a slow step, a host
// that pushes back) starts a new schedule from now instead of catching up in a burst.
//
// Threads. start() and stop() are called on one thread at a time (the host thread). setPeriod,
// setPaused and the queries may be called from any thread. The step runs on the worker, inside a
// debug scope carrying the module name given to start().
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "JObject.h"
#include "JThread.h"

class JPacedWorker : public JObject {
 public:
  // Returns false when the worker has nothing more to do; the worker then ends.
  using Step = std::function<bool()>;

  explicit JPacedWorker(int periodMs = 100);
  ~JPacedWorker() override;
  JPacedWorker(const JPacedWorker&) = delete;
  JPacedWorker& operator=(const JPacedWorker&) = delete;

  void start(const std::string& moduleName, Step step);
  void stop();

  // The new period counts from now: a running worker's next step comes `periodMs` after the call.
  // Values below 1 are taken as 1.
  void setPeriod(int periodMs);
  int period() const;
  // A paused worker makes no steps until it is resumed; it keeps running and stops as usual.
  void setPaused(bool paused);
  bool paused() const;
  // True from start() until the worker has ended (stopped, or its step returned false).
  bool running() const;
  // Steps made since construction (over every worker run).
  long steps() const;

  const char* className() const override { return "JPacedWorker"; }
  void run() override;

 private:
  using Clock = std::chrono::steady_clock;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::chrono::milliseconds period_;  // guarded by mutex_
  bool paused_ = false;               // guarded by mutex_
  bool stopRequested_ = false;        // guarded by mutex_
  bool rescheduled_ = false;          // guarded by mutex_: period or pause changed, count anew
  long steps_ = 0;                    // guarded by mutex_
  std::string moduleName_;            // guarded by mutex_
  Step step_;                         // set by start() while no worker runs

  JThread thread_;  // used by start() and stop() only
};
