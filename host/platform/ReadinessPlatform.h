// Internal to the host: the host thread's one wait, on descriptors that modules watch and on a
// wake-up that other threads signal (posix_readiness.cpp: ppoll and an eventfd;
// win32_readiness.cpp: an event, with no descriptors to watch). Not part of the host contract.
#pragma once

#include <chrono>
#include <cstdint>

namespace jhost::platform {

using ReadyHandle = std::intptr_t;  // a descriptor
constexpr ReadyHandle kNoReadyHandle = -1;

// True where the wait can watch descriptors (POSIX). Where it cannot (Windows), modules keep a
// thread of their own for what they would watch.
bool readinessWatchAvailable();

class ReadinessWait {
 public:
  // Throws JException* when the OS gives no wake-up.
  ReadinessWait();
  ~ReadinessWait();
  ReadinessWait(const ReadinessWait&) = delete;
  ReadinessWait& operator=(const ReadinessWait&) = delete;

  // Any thread: the wait under way, or the next one, returns at once.
  void wake();
  // The waiting thread: waits until one of `handles` can be read (a hang-up or an error counts,
  // so that the next read reports it), wake() is called, or `deadline` comes
  // (time_point::max(): no limit; a time past: only a look). Sets ready[i] for each handle that
  // can be read; a wake-up is used up. Returns how many are ready.
  int wait(const ReadyHandle* handles, int count, bool* ready, std::chrono::steady_clock::time_point deadline);

 private:
  std::intptr_t wake_ = -1;
};

}  // namespace jhost::platform
