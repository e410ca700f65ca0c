// The host thread's wait on Linux: ppoll on the watched descriptors and an eventfd, so that one
// sleeping thread wakes for a line's bytes, a delivery queued by another thread, or its next
// timed call.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "JException.h"
#include "ReadinessPlatform.h"

namespace jhost::platform {

bool readinessWatchAvailable() { return true; }

ReadinessWait::ReadinessWait() {
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) throw new JException(std::string("the host thread's wake-up: ") + std::strerror(errno));
}

ReadinessWait::~ReadinessWait() { ::close(static_cast<int>(wake_)); }

void ReadinessWait::wake() {
  const std::uint64_t one = 1;
  // A full counter is already a wake-up that has not been used.
  const ssize_t written = ::write(static_cast<int>(wake_), &one, sizeof one);
  (void)written;
}

int ReadinessWait::wait(const ReadyHandle* handles, int count, bool* ready,
                        std::chrono::steady_clock::time_point deadline) {
  thread_local std::vector<pollfd> watched;
  watched.resize(static_cast<std::size_t>(count) + 1);
  watched[0] = {static_cast<int>(wake_), POLLIN, 0};
  for (int i = 0; i < count; ++i) watched[static_cast<std::size_t>(i) + 1] = {static_cast<int>(handles[i]), POLLIN, 0};
  timespec timeout{};
  timespec* limit = nullptr;
  if (deadline != std::chrono::steady_clock::time_point::max()) {
    // Compared before subtracting: a deadline as far back as time_point::min() would overflow.
    const auto now = std::chrono::steady_clock::now();
    const long long ns =
        deadline <= now ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
    timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
    timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    limit = &timeout;
  }
  const int got = ::ppoll(watched.data(), watched.size(), limit, nullptr);
  int readyCount = 0;
  for (int i = 0; i < count; ++i) {
    const short events = got > 0 ? watched[static_cast<std::size_t>(i) + 1].revents : 0;
    ready[i] = (events & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (ready[i]) ++readyCount;
  }
  if (got > 0 && (watched[0].revents & POLLIN) != 0) {
    std::uint64_t count64 = 0;
    const ssize_t taken = ::read(static_cast<int>(wake_), &count64, sizeof count64);
    (void)taken;
  }
  return readyCount;
}

}  // namespace jhost::platform
