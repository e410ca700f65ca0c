/*
 * Plays records onto pseudo-terminals at a set pace and remembers when each went out. The
 * constructor opens the pairs or ends the process, so a finished object has every line open. Both
 * writeWarmUp and run send through writeRecord, but only run keeps the stamps, in sent_, where
 * sent() looks them up by record number.
 */
#include "PacedLines.h"

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "RecordCode.h"

namespace linelatency {

namespace {

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sleeps until the steady clock reads `at` nanoseconds (CLOCK_MONOTONIC is the steady clock).
void sleepUntil(std::int64_t at) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(at / 1000000000);
  t.tv_nsec = static_cast<long>(at % 1000000000);
  // The deadline is absolute, so going back to sleep after a signal does not lengthen the wait,
  // and a deadline already past returns at once.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "line_latency_bench: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

}  // namespace

PacedLines::PacedLines(int lines) {
  for (int i = 0; i < lines; ++i) {
    Line line;
    line.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (line.master < 0 || grantpt(line.master) != 0 || unlockpt(line.master) != 0) fail("pseudo-terminal");
    const char* name = ptsname(line.master);
    if (name == nullptr) fail("ptsname");
    line.path = name;
    line.slave = open(name, O_RDWR | O_NOCTTY);
    if (line.slave < 0) fail(name);
    termios settings{};
    if (tcgetattr(line.slave, &settings) != 0) fail("tcgetattr");
    cfmakeraw(&settings);
    if (tcsetattr(line.slave, TCSANOW, &settings) != 0) fail("tcsetattr");
    lines_.push_back(line);
  }
}

PacedLines::~PacedLines() {
  for (const Line& line : lines_) {
    ::close(line.slave);
    ::close(line.master);
  }
}

bool PacedLines::writeRecord(int line, long number, std::int64_t* stamp) {
  char record[kRecordBytes + 1];
  // Composed before the clock is read, so that formatting does not count as latency.
  composeRecord(line, number, record);
  *stamp = nowNs();
  // A partial write also yields false, and run then counts the record as refused.
  return write(lines_[static_cast<std::size_t>(line)].master, record, kRecordBytes) == kRecordBytes;
}

void PacedLines::writeWarmUp(long number) {
  std::int64_t stamp = 0;
  for (int line = 0; line < lines(); ++line) writeRecord(line, number, &stamp);
}

void PacedLines::drainReplies() {
  char buffer[4096];
  for (const Line& line : lines_) {
    // The master is non-blocking, so read fails once nothing is left and the loop ends instead of
    // waiting.
    while (read(line.master, buffer, sizeof buffer) > 0) {
    }
  }
}

long PacedLines::run(int rate, double seconds) {
  const long count = static_cast<long>(seconds * rate);
  sent_.assign(lines_.size(), std::vector<std::int64_t>(static_cast<std::size_t>(count), 0));
  refused_ = 0;
  std::thread writer([&] {
    const std::int64_t period = 1000000000LL / rate;
    const std::int64_t start = nowNs() + 10000000;  // 10 ms ahead: the first deadline is not late
    const int n = lines();
    for (long k = 0; k < count; ++k) {
      for (int line = 0; line < n; ++line) {
        sleepUntil(start + k * period + line * period / n);
        std::int64_t stamp = 0;
        if (writeRecord(line, kFirstMeasured + k, &stamp)) {
          sent_[static_cast<std::size_t>(line)][static_cast<std::size_t>(k)] = stamp;
        } else {
          ++refused_;
        }
      }
      if (k % 256 == 0) drainReplies();
    }
  });
  // The join makes sent_ and refused_ visible to the caller without a lock.
  writer.join();
  return count;
}

std::int64_t PacedLines::sent(int line, long number) const {
  // Record 1005 is index 5; a warm-up number gives a negative index and so 0.
  const long k = number - kFirstMeasured;
  const auto& stamps = sent_[static_cast<std::size_t>(line)];
  if (k < 0 || static_cast<std::size_t>(k) >= stamps.size()) return 0;
  return stamps[static_cast<std::size_t>(k)];
}

}  // namespace linelatency
