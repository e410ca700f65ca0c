// The host thread's wait on Windows: WaitForMultipleObjects on an auto-reset event for the
// wake-up and on the handles modules watch (a serial line's read event, signalled while its bytes
// wait to be taken), so that one sleeping thread wakes for a line's bytes, a delivery queued by
// another thread, or its next timed call.
//
// One wait takes at most MAXIMUM_WAIT_OBJECTS (64) handles: the wake-up and 63 watched ones. A
// handle beyond them is refused (watch answers false), and its module reads on a thread of its
// own, as it does where the host watches nothing.
//
// A watched handle is looked at again after the wait to find every one that is ready, not only
// the first: it must be one that looking at does not change, such as a manual-reset event.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "JException.h"
#include "ReadinessPlatform.h"

namespace jhost::platform {

namespace {

constexpr std::size_t kMostWatched = MAXIMUM_WAIT_OBJECTS - 1;  // one place is the wake-up's

HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

DWORD msUntil(std::chrono::steady_clock::time_point deadline) {
  if (deadline == std::chrono::steady_clock::time_point::max()) return INFINITE;
  // Compared before subtracting: a deadline as far back as time_point::min() would overflow.
  const auto now = std::chrono::steady_clock::now();
  if (deadline <= now) return 0;
  // Rounded up, so that no timed call comes early.
  const long long left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return left >= 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(left);
}

// The place in a list of `size` handles that a wait's result names (signalled or abandoned), or
// `size` when it names none.
DWORD placeOf(DWORD result, DWORD size) {
  if (result < WAIT_OBJECT_0 + size) return result - WAIT_OBJECT_0;
  if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + size) return result - WAIT_ABANDONED_0;
  return size;
}

}  // namespace

bool readinessWatchAvailable() { return true; }

ReadinessWait::ReadinessWait() {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) throw new JException("the host thread's wake-up: error " + std::to_string(GetLastError()));
  wake_ = reinterpret_cast<std::intptr_t>(event);
}

ReadinessWait::~ReadinessWait() { CloseHandle(handleOf(wake_)); }

void ReadinessWait::wake() { SetEvent(handleOf(wake_)); }

bool ReadinessWait::watch(ReadyHandle handle) {
  if (handle == kNoReadyHandle || handle == 0) return false;
  for (auto& [watched, count] : watched_) {
    if (watched != handle) continue;
    ++count;
    return true;
  }
  if (watched_.size() >= kMostWatched) return false;
  watched_.emplace_back(handle, 1);
  return true;
}

void ReadinessWait::unwatch(ReadyHandle handle) {
  for (auto it = watched_.begin(); it != watched_.end(); ++it) {
    if (it->first != handle) continue;
    if (--it->second == 0) watched_.erase(it);
    return;
  }
}

int ReadinessWait::wait(const ReadyHandle* handles, int count, bool* ready,
                        std::chrono::steady_clock::time_point deadline) {
  std::fill(ready, ready + count, false);
  HANDLE list[MAXIMUM_WAIT_OBJECTS];
  bool found[MAXIMUM_WAIT_OBJECTS] = {};
  DWORD size = 0;
  list[size++] = handleOf(wake_);
  for (const auto& entry : watched_) list[size++] = handleOf(entry.first);

  const DWORD first = WaitForMultipleObjects(size, list, FALSE, msUntil(deadline));
  if (first == WAIT_TIMEOUT) return 0;
  if (first == WAIT_FAILED) {
    // A watched handle was closed before its watch ended. Each is looked at alone; one that fails
    // counts as ready, so that its module's next read reports the line gone and ends the watch.
    for (DWORD i = 1; i < size; ++i) found[i] = WaitForSingleObject(list[i], 0) != WAIT_TIMEOUT;
  } else {
    // The lowest signalled handle is the one reported; the wake-up (place 0) is used up by it.
    // The ones after it are looked at without waiting, each call finding the next.
    DWORD from = placeOf(first, size);
    if (from >= size) return 0;
    found[from] = true;
    for (++from; from < size;) {
      const DWORD rest = size - from;
      const DWORD at = placeOf(WaitForMultipleObjects(rest, list + from, FALSE, 0), rest);
      if (at >= rest) break;
      found[from + at] = true;
      from += at + 1;
    }
  }
  int readyCount = 0;
  for (DWORD w = 1; w < size; ++w) {
    if (!found[w]) continue;
    const ReadyHandle handle = reinterpret_cast<ReadyHandle>(list[w]);
    for (int i = 0; i < count; ++i) {
      if (handles[i] != handle || ready[i]) continue;
      ready[i] = true;
      ++readyCount;
    }
  }
  return readyCount;
}

}  // namespace jhost::platform
