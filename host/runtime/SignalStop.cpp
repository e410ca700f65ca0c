#include "SignalStop.h"

#include <cstdlib>
#include <utility>

#include "platform/SystemPlatform.h"

namespace jhost {

void blockStopSignals() { platform::prepareStopRequests(); }

SignalStop::SignalStop()
    : watcher_(std::make_unique<platform::StopRequestWatcher>([this](int signal) { onSignal(signal); })),
      outputWatcher_(std::make_unique<platform::OutputClosedWatcher>([this] { onOutputClosed(); })) {}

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

void SignalStop::onOutputClosed() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Nothing to stop, or a stop already asked for: the run ends anyway, and the process must not
  // end here as it does on a second signal, since the output closing is no request to hurry.
  if (received_ != 0 || !stop_) return;
  received_ = outputClosed;
  stop_();
}

}  // namespace jhost
