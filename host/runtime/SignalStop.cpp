#include "SignalStop.h"

#include <cstdlib>
#include <utility>

#include "platform/SystemPlatform.h"

void blockStopSignals() { jplatform::prepareStopRequests(); }

SignalStop::SignalStop()
    : watcher_(std::make_unique<jplatform::StopRequestWatcher>([this](int signal) { onSignal(signal); })) {}

SignalStop::~SignalStop() = default;

void SignalStop::arm(std::function<void()> stop) {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = std::move(stop);
}

void SignalStop::disarm() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = nullptr;
}

int SignalStop::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void SignalStop::onSignal(int signal) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (received_ != 0 || !stop_) std::_Exit(128 + signal);
  received_ = signal;
  // Called under the lock, so that disarm() returning means no call is under way.
  stop_();
}
