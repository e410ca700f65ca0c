// A program of the build run as a child process, the way a user runs it: its standard output
// and error are collected as they come, it can be asked to stop, and every wait is bounded. A
// child still running when the object goes is killed, so a test never leaves one behind.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace jtest {

class ChildProcess {
 public:
  // Starts `program` with `arguments` (passed as they are, one argument each).
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False with startError() set when the program could not be started.
  bool started() const;
  std::string startError() const;

  // What the child wrote so far; all of it once wait() has answered an exit code.
  std::string out() const;
  std::string err() const;

  // Asks the child to stop as a user would: SIGTERM on POSIX, Ctrl-Break on Windows (where a
  // console program hears it as a request to end). False when it could not be sent: Ctrl-Break
  // needs a console shared with the child, which a program run with its output in pipes under
  // wine does not have.
  bool requestStop();
  // Interrupts the child as Ctrl-C does: SIGINT on POSIX. Always false on Windows, where Ctrl-C
  // goes to every process of a console at once and so cannot be sent to one child alone.
  bool interrupt();

  // Waits up to `timeout` for the child to end and for its output to be complete; answers its
  // exit code, or -1 when it did not exit by itself: killed by a signal, or still running at
  // the deadline, in which case it is killed.
  int wait(std::chrono::milliseconds timeout);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

struct ProgramResult {
  int exitCode = -1;  // -1 when the program could not start or was killed at the deadline
  std::string out;
  std::string err;
};

// Runs `program` to its end, for at most `timeout`.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace jtest
