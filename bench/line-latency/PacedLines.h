// PacedLines: the serial lines of a line-latency run, each a pseudo-terminal pair made here, and
// the writer that plays a tracker on them: one 47-byte record (RecordCode.h) per write, at a
// fixed rate on absolute deadlines, so that a late wake-up of the writer does not shift the
// records after it. Each record is stamped just before its write; its latency runs from there.
// With several lines their records are spread evenly over the period, as free-running devices'.
//
// The far (slave) ends are set raw here and kept open for the run, so that the programs under
// test open a line that is already raw and the writer's end never sees the line hang up between
// programs. Writes never block: a record the line does not take (its buffer full because nobody
// reads) is counted as refused, not lost.
//
// Threads: one thread uses an instance; run() writes from a thread of its own and returns when done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linelatency {

class PacedLines {
 public:
  // Record numbers below this are the warm-up's and count in no figure.
  static constexpr long kFirstMeasured = 1000;

  explicit PacedLines(int lines);
  ~PacedLines();
  PacedLines(const PacedLines&) = delete;
  PacedLines& operator=(const PacedLines&) = delete;

  int lines() const { return static_cast<int>(lines_.size()); }
  // The device path a program opens for line `i`.
  const std::string& path(int i) const { return lines_[static_cast<std::size_t>(i)].path; }

  // Writes warm-up record `number` (below kFirstMeasured) on every line.
  void writeWarmUp(long number);
  // Writes records kFirstMeasured, ... on every line at `rate` records a second each for
  // `seconds`; returns how many were written on each line. sent() then has their stamps.
  long run(int rate, double seconds);
  // Steady-clock nanoseconds just before record `number` of `line` was written; 0 when it was
  // refused or not written.
  std::int64_t sent(int line, long number) const;
  long refused() const { return refused_; }
  // Drops whatever the programs wrote towards the device (the tracker's commands).
  void drainReplies();

 private:
  struct Line {
    int master = -1;
    int slave = -1;
    std::string path;
  };
  bool writeRecord(int line, long number, std::int64_t* stamp);

  std::vector<Line> lines_;
  std::vector<std::vector<std::int64_t>> sent_;  // per line, index number - kFirstMeasured
  long refused_ = 0;
};

}  // namespace linelatency
