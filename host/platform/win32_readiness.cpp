// The host thread's wait on Windows: an auto-reset event for the wake-up. A serial line's or a
// socket's handle is no waitable descriptor of the kind the POSIX wait watches, so modules keep
// their own thread here (docs/windows.md), and the wait only ever sees the wake-up and its
// deadline.
#include <windows.h>

#include <string>

#include "JException.h"
#include "ReadinessPlatform.h"

namespace jhost::platform {

bool readinessWatchAvailable() { return false; }

ReadinessWait::ReadinessWait() {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) throw new JException("the host thread's wake-up: error " + std::to_string(GetLastError()));
  wake_ = reinterpret_cast<std::intptr_t>(event);
}

ReadinessWait::~ReadinessWait() { CloseHandle(reinterpret_cast<HANDLE>(wake_)); }

void ReadinessWait::wake() { SetEvent(reinterpret_cast<HANDLE>(wake_)); }

bool ReadinessWait::watch(ReadyHandle) { return false; }

void ReadinessWait::unwatch(ReadyHandle) {}

int ReadinessWait::wait(const ReadyHandle*, int count, bool* ready, std::chrono::steady_clock::time_point deadline) {
  for (int i = 0; i < count; ++i) ready[i] = false;
  DWORD timeout = INFINITE;
  if (deadline != std::chrono::steady_clock::time_point::max()) {
    // Compared before subtracting: a deadline as far back as time_point::min() would overflow.
    const auto now = std::chrono::steady_clock::now();
    const long long left = deadline <= now ? 0 : std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    timeout = left >= 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(left);
  }
  WaitForSingleObject(reinterpret_cast<HANDLE>(wake_), timeout);
  return 0;
}

}  // namespace jhost::platform
