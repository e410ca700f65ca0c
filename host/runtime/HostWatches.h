// HostWatches: the handles modules asked the host thread to watch (JModuleHost::watchReadable),
// and the host thread's one wait on them, on its wake-up and on a deadline.
//
// The delivery queue sleeps here (DeliveryQueue::sleepIn): a push from another thread, a stop
// request and the next timed call's deadline end the same wait as a watched line's bytes, so a
// record on a line costs the host thread one wake-up. What the wait or a look without waiting
// found ready is run by runReady, each watch once per look; a watch that ends meanwhile (its own
// call or another's ends it, or its module leaves) is not run.
//
// Threads: wake() from any thread; everything else on the host thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "DeliveryQueue.h"
#include "JReadyHandle.h"

class JModuleObj;

namespace jhost {

namespace platform {
class ReadinessWait;
}

class HostWatches : public HostSleeper {
 public:
  using Clock = std::chrono::steady_clock;

  // Null when this system's wait takes no handles; then nothing can be watched.
  static std::unique_ptr<HostWatches> makeIfAvailable();
  HostWatches();
  ~HostWatches() override;
  HostWatches(const HostWatches&) = delete;
  HostWatches& operator=(const HostWatches&) = delete;

  // A new watch's number, above 0; 0 for an invalid handle, one the system's wait refuses, or no
  // call.
  int add(JModuleObj& module, JReadyHandle handle, std::function<void()> ready);
  void remove(const JModuleObj& module, int watch);
  // Ends every watch of `module`.
  void drop(const JModuleObj& module);
  void clear();
  std::size_t size() const { return watches_.size(); }

  // HostSleeper: waits until a watch is ready, wake(), or `deadline`.
  void sleepUntil(Clock::time_point deadline) override;
  void wake() override;

  // Runs the calls of the watches found ready by the last wait, or, when none has been made
  // since the last run, by a look without waiting; each through `run(module, call)`. Returns how
  // many ran. Not re-entered: from inside one of the calls it runs nothing.
  template <class Run>
  std::size_t runReady(Run&& run) {
    if (running_ || watches_.empty()) return 0;
    if (!looked_) look(Clock::time_point::min());
    looked_ = false;
    running_ = true;
    std::size_t ran = 0;
    taken_.clear();
    for (std::size_t i = 0; i < watches_.size(); ++i) {
      if (ready_[i]) taken_.push_back(watches_[i].number);
    }
    for (const int number : taken_) {
      const Watch* watch = find(number);
      if (watch == nullptr) continue;  // ended by a call before it
      // Copied: the call may end its own watch, or add others.
      const std::function<void()> call = watch->ready;
      run(*watch->module, call);
      ++ran;
    }
    running_ = false;
    return ran;
  }

 private:
  struct Watch {
    int number;
    JModuleObj* module;
    JReadyHandle handle;
    std::function<void()> ready;
  };
  void look(Clock::time_point deadline);
  const Watch* find(int number) const;

  std::unique_ptr<platform::ReadinessWait> wait_;
  std::vector<Watch> watches_;
  std::vector<std::intptr_t> handles_;  // of watches_, in order, for the wait
  std::unique_ptr<bool[]> ready_;       // of watches_, from the last look
  std::size_t readyRoom_ = 0;
  std::vector<int> taken_;
  int nextNumber_ = 1;
  bool looked_ = false;   // a look was made since the last runReady
  bool running_ = false;
};

}  // namespace jhost
