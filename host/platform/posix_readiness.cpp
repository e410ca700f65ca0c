// The host thread's wait on Linux: epoll on the watched descriptors and an eventfd, so that one
// sleeping thread wakes for a line's bytes, a delivery queued by another thread, or its next
// timed call. epoll keeps the watched set in the kernel: a wake-up costs the same with one line
// or many, where poll went over every descriptor twice on each call.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "JException.h"
#include "ReadinessPlatform.h"

namespace jhost::platform {

namespace {

// epoll_pwait2 takes its time-out in nanoseconds, as the timed calls need; a kernel before 5.11
// has only epoll_wait, whose milliseconds are rounded up so that no call comes early.
int waitEvents(int poller, epoll_event* events, int room, std::chrono::steady_clock::time_point deadline) {
  static std::atomic<bool> nanoseconds{true};
  long long ns = -1;
  if (deadline != std::chrono::steady_clock::time_point::max()) {
    // Compared before subtracting: a deadline as far back as time_point::min() would overflow.
    const auto now = std::chrono::steady_clock::now();
    ns = deadline <= now ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
  }
  if (nanoseconds) {
    timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    const int got = ::epoll_pwait2(poller, events, room, ns < 0 ? nullptr : &timeout, nullptr);
    if (got >= 0 || errno != ENOSYS) return got;
    nanoseconds = false;
  }
  const long long ms = ns < 0 ? -1 : std::min<long long>((ns + 999999) / 1000000, INT_MAX);
  return ::epoll_wait(poller, events, room, static_cast<int>(ms));
}

}  // namespace

bool readinessWatchAvailable() { return true; }

ReadinessWait::ReadinessWait() {
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) throw new JException(std::string("the host thread's wake-up: ") + std::strerror(errno));
  poller_ = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = static_cast<int>(wake_);
  if (poller_ < 0 || epoll_ctl(static_cast<int>(poller_), EPOLL_CTL_ADD, static_cast<int>(wake_), &event) != 0) {
    const std::string why = std::strerror(errno);
    ::close(static_cast<int>(wake_));
    if (poller_ >= 0) ::close(static_cast<int>(poller_));
    throw new JException("the host thread's wait: " + why);
  }
}

ReadinessWait::~ReadinessWait() {
  ::close(static_cast<int>(poller_));
  ::close(static_cast<int>(wake_));
}

void ReadinessWait::wake() {
  const std::uint64_t one = 1;
  // A full counter is already a wake-up that has not been used.
  const ssize_t written = ::write(static_cast<int>(wake_), &one, sizeof one);
  (void)written;
}

bool ReadinessWait::watch(ReadyHandle handle) {
  for (auto& [watched, count] : watched_) {
    if (watched != handle) continue;
    ++count;
    return true;
  }
  epoll_event event{};
  event.events = EPOLLIN;  // level-triggered: a line left readable is seen again at the next look
  event.data.fd = static_cast<int>(handle);
  const int fd = static_cast<int>(handle);
  // A number still registered from a descriptor closed while watched (the kernel forgets those by
  // itself only once nothing else holds the file) is made this one's.
  if (epoll_ctl(static_cast<int>(poller_), EPOLL_CTL_ADD, fd, &event) != 0 &&
      (errno != EEXIST || epoll_ctl(static_cast<int>(poller_), EPOLL_CTL_MOD, fd, &event) != 0)) {
    return false;
  }
  watched_.emplace_back(handle, 1);
  return true;
}

void ReadinessWait::unwatch(ReadyHandle handle) {
  for (auto it = watched_.begin(); it != watched_.end(); ++it) {
    if (it->first != handle) continue;
    if (--it->second > 0) return;
    watched_.erase(it);
    // Fails harmlessly when the descriptor was closed first: the kernel dropped it then.
    epoll_ctl(static_cast<int>(poller_), EPOLL_CTL_DEL, static_cast<int>(handle), nullptr);
    return;
  }
}

int ReadinessWait::wait(const ReadyHandle* handles, int count, bool* ready,
                        std::chrono::steady_clock::time_point deadline) {
  std::fill(ready, ready + count, false);
  epoll_event events[64];
  const int got = waitEvents(static_cast<int>(poller_), events, 64, deadline);
  int readyCount = 0;
  for (int e = 0; e < got; ++e) {
    const int fd = events[e].data.fd;
    if (fd == static_cast<int>(wake_)) {
      std::uint64_t count64 = 0;
      const ssize_t taken = ::read(static_cast<int>(wake_), &count64, sizeof count64);
      (void)taken;
      continue;
    }
    // Bytes, a hang-up or an error: the next read says which.
    if ((events[e].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) == 0) continue;
    for (int i = 0; i < count; ++i) {
      if (handles[i] != fd || ready[i]) continue;
      ready[i] = true;
      ++readyCount;
    }
  }
  return readyCount;
}

}  // namespace jhost::platform
