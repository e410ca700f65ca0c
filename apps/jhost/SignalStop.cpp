#include "SignalStop.h"

#include <signal.h>

#include <cstdlib>
#include <utility>

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void blockStopSignals() {
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalStop::SignalStop() { thread_ = std::thread([this] { wait(); }); }

void SignalStop::arm(std::function<void()> stop) {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = std::move(stop);
}

void SignalStop::disarm() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = nullptr;
}

SignalStop::~SignalStop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  // The signal is blocked everywhere, so it stays pending for the waiting thread, which takes it
  // as the end of its job.
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

int SignalStop::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void SignalStop::wait() {
  const sigset_t set = stopSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (ending_) return;
      if (received_ != 0 || !stop_) std::_Exit(128 + signal);
      received_ = signal;
      // Called under the lock, so that disarm() returning means no call is under way.
      stop_();
    }
  }
}
