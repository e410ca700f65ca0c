// HostCalls: runs a call on the runtime's host thread for a server thread, and waits for it,
// bounded. The call is posted (Runtime::post), so it runs between deliveries; the waiting thread
// gives up after the time allowed, or at once once the calls are cancelled (the run has ended),
// and a call that still runs later touches nothing of the thread that gave up.
//
// Threads: run from any thread but the host thread; cancel from any thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "Runtime.h"

namespace jhost {

class HostCalls {
 public:
  // How often a waiting run looks whether the calls were cancelled.
  static constexpr std::chrono::milliseconds kCancelCheck{50};

  explicit HostCalls(Runtime& runtime, std::chrono::milliseconds bound = std::chrono::seconds(10))
      : runtime_(runtime), bound_(bound) {}

  // Runs `call` on the host thread; true once it has returned there, false when it did not run
  // within the bound or the calls were cancelled.
  bool run(std::function<void()> call) {
    auto state = std::make_shared<State>();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (cancelled_) return false;
    }
    runtime_.post([state, call = std::move(call)] {
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->abandoned) return;
        state->running = true;
      }
      call();
      std::lock_guard<std::mutex> lock(state->mutex);
      state->done = true;
      state->finished.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->mutex);
    const auto deadline = std::chrono::steady_clock::now() + bound_;
    while (!state->done) {
      if (state->running) {
        // Once begun, a call is waited for to its end: it may use what the caller holds.
        state->finished.wait(lock);
        continue;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline || isCancelled()) {
        state->abandoned = true;
        return false;
      }
      state->finished.wait_until(lock, std::min(deadline, now + kCancelCheck));
    }
    return true;
  }

  // Every waiting run gives up (unless its call has begun) and later ones fail at once.
  void cancel() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable finished;
    bool running = false;
    bool done = false;
    bool abandoned = false;
  };
  bool isCancelled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
  }

  Runtime& runtime_;
  const std::chrono::milliseconds bound_;
  std::mutex mutex_;
  bool cancelled_ = false;  // mutex_
};

}  // namespace jhost
