// Turns SIGINT and SIGTERM (Ctrl-C, Ctrl-Break or closing the console on Windows), and a closed
// reader of standard output, into a stop request for the host thread: the one way the programs built on the runtime stop on a signal.
//
// blockStopSignals() must run in main before any thread starts, so that the signals reach only
// the watcher's thread. While armed, the first signal calls the stop function; a signal that
// comes after that one, or while the stop function is disarmed (the graph is being torn down),
// ends the process at once, so a graph that does not stop can still be interrupted.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace jhost {

namespace platform {
class OutputClosedWatcher;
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

  // received() when the reader of standard output went away (`jhost run G | head`): a stop
  // request like a signal while armed, ignored otherwise; writes there fail from then on.
  static constexpr int outputClosed = -1;

  // The signal that asked to stop, outputClosed, or 0.
  int received() const;

 private:
  void onSignal(int signal);
  void onOutputClosed();

  mutable std::mutex mutex_;
  std::function<void()> stop_;  // guarded by mutex_
  int received_ = 0;            // guarded by mutex_
  // Last: they call onSignal and onOutputClosed until they are destroyed, before the members
  // above.
  std::unique_ptr<platform::StopRequestWatcher> watcher_;
  std::unique_ptr<platform::OutputClosedWatcher> outputWatcher_;
};

}  // namespace jhost
