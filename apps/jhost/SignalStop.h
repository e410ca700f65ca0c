// Turns SIGINT and SIGTERM into a stop request for the host thread.
//
// blockStopSignals() must run in main before any thread starts, so that every thread inherits
// the mask and the signals reach only the waiting thread. A SignalStop then waits for them on a
// thread of its own. While armed, the first signal calls the stop function; a signal that comes
// after that one, or while the stop function is disarmed (the graph is being torn down), ends
// the process at once, so a graph that does not stop can still be interrupted. The destructor
// ends the waiting thread.
#pragma once

#include <pthread.h>

#include <functional>
#include <mutex>
#include <thread>

void blockStopSignals();

class SignalStop {
 public:
  SignalStop();
  ~SignalStop();
  SignalStop(const SignalStop&) = delete;
  SignalStop& operator=(const SignalStop&) = delete;

  // Any thread. `stop` must stay callable until disarm() returns.
  void arm(std::function<void()> stop);
  void disarm();

  // The signal that asked to stop, or 0.
  int received() const;

 private:
  void wait();

  mutable std::mutex mutex_;
  std::function<void()> stop_;  // guarded by mutex_
  int received_ = 0;            // guarded by mutex_
  bool ending_ = false;         // guarded by mutex_
  std::thread thread_;
};
