// Turns SIGINT and SIGTERM (Ctrl-C, Ctrl-Break or closing the console on Windows) into a stop
// request for the host thread: the one way the programs built on the runtime stop on a signal.
//
// blockStopSignals() must run in main before any thread starts, so that the signals reach only
// the watcher's thread. While armed, the first signal calls the stop function; a signal that
// comes after that one, or while the stop function is disarmed (the graph is being torn down),
// ends the process at once, so a graph that does not stop can still be interrupted.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace jplatform {
class StopRequestWatcher;
}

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
  void onSignal(int signal);

  mutable std::mutex mutex_;
  std::function<void()> stop_;  // guarded by mutex_
  int received_ = 0;            // guarded by mutex_
  // Last: it calls onSignal until it is destroyed, before the members above.
  std::unique_ptr<jplatform::StopRequestWatcher> watcher_;
};
