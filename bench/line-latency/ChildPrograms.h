// ChildPrograms: the programs of one line-latency run (jhost, the bare forwarder, Pure Data),
// started as child processes with their output in files of the run's folder, and stopped
// together; their CPU time comes from the kernel's account of each child (wait4, and /proc while
// they run).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace linelatency {

class ChildPrograms {
 public:
  ChildPrograms() = default;
  ~ChildPrograms();
  ChildPrograms(const ChildPrograms&) = delete;
  ChildPrograms& operator=(const ChildPrograms&) = delete;

  // Starts `argv[0]` with `argv` in `folder`; its stdout and stderr go to `logFile` there.
  void start(const std::string& folder, const std::vector<std::string>& argv, const std::string& logFile);
  // True while every program started runs.
  bool allRunning();
  // The CPU seconds the running programs have used so far, every live thread counted (the
  // kernel's account in /proc); read before and after a stretch of a run to leave out start-up.
  // Linux only; 0 where /proc is not there.
  double cpuSoFar() const;
  // Asks each to stop (SIGTERM; SIGKILL after 5 s) and waits; returns their user + system CPU
  // seconds together.
  double stop();

 private:
  std::vector<pid_t> children_;
};

}  // namespace linelatency
