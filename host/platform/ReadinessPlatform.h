// Internal to the host: the host thread's one wait, on handles that modules watch and on a
// wake-up that other threads signal (posix_readiness.cpp: epoll and an eventfd, so that a look
// costs the same however many lines are watched; win32_readiness.cpp: WaitForMultipleObjects on
// an event and the watched handles, at most 63 of them). Not part of the host contract.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace jhost::platform {

// A descriptor (POSIX), or a handle to wait on that looking at leaves as it is, such as a
// manual-reset event (Windows).
using ReadyHandle = std::intptr_t;
constexpr ReadyHandle kNoReadyHandle = -1;

// True where the wait can watch handles. Where it cannot, modules keep a thread of their own for
// what they would watch.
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
  // The waiting thread: `handle` is watched from now on, until as many unwatch calls as watch
  // calls were made for it. End the watch before the handle is closed. False when the system
  // refuses it (not a handle it can watch, or, on Windows, 63 others watched already).
  bool watch(ReadyHandle handle);
  void unwatch(ReadyHandle handle);
  // The waiting thread: waits until a watched handle can be read (a hang-up or an error counts,
  // so that the next read reports it), wake() is called, or `deadline` comes
  // (time_point::max(): no limit; a time past: only a look). Sets ready[i] for each of
  // `handles` (watched ones) that can be read; a wake-up is used up. Returns how many are ready.
  int wait(const ReadyHandle* handles, int count, bool* ready, std::chrono::steady_clock::time_point deadline);

 private:
  std::intptr_t wake_ = -1;
  std::intptr_t poller_ = -1;                          // the epoll descriptor (POSIX)
  std::vector<std::pair<ReadyHandle, int>> watched_;  // each handle watched, and how many times
};

}  // namespace jhost::platform
