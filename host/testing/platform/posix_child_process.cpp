/*
 * Starts a program with posix_spawn, collects its stdout and stderr through two pipes, each
 * drained by its own thread, and ends it by signal or deadline. A failed start is kept as text in
 * the state rather than thrown. wait() reaps the child once and stores the result; the ended flag
 * then keeps later signals and waits from a pid the system may have reused.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ChildProcess.h"
#include "JTestSupport.h"
#include "OutputCollector.h"

extern char** environ;

namespace jtest {

// A pid of -1 means nothing was started. exitCode stays -1 unless the child exits by itself, so
// death by a signal also reads as -1.
struct ChildProcess::State {
  pid_t pid = -1;
  bool ended = false;
  int exitCode = -1;
  std::string startError;
  OutputCollector out;
  OutputCollector err;
};

namespace {

// Both ends close on exec, so a child started by another thread at the same time does not keep
// this one's pipe open; the dup2 of the spawn gives the child its own copy without the flag.
bool makePipe(int ends[2]) { return pipe2(ends, O_CLOEXEC) == 0; }

// The reader owns fd and closes it at end of stream or on an error, so it must not be called again
// after answering 0 or less. An interrupted read is retried.
OutputCollector::Reader readerOf(int fd) {
  return [fd](char* buffer, unsigned size) -> long {
    for (;;) {
      const ssize_t got = read(fd, buffer, size);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) close(fd);
      return static_cast<long>(got);
    }
  };
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
    : state_(std::make_unique<State>()) {
  int outPipe[2];
  int errPipe[2];
  if (!makePipe(outPipe)) {
    state_->startError = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  if (!makePipe(errPipe)) {
    state_->startError = std::string("pipe: ") + std::strerror(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int failed = posix_spawn(&state_->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must go, or the readers would never see the end of the streams.
  close(outPipe[1]);
  close(errPipe[1]);
  if (failed != 0) {
    // posix_spawn returns its error number instead of setting errno, and may leave pid
    // unspecified; -1 makes started() false.
    state_->pid = -1;
    state_->startError = program + ": " + std::strerror(failed);
    close(outPipe[0]);
    close(errPipe[0]);
    return;
  }
  state_->out.start(readerOf(outPipe[0]));
  state_->err.start(readerOf(errPipe[0]));
}

// The child is killed before state_ is destroyed, because the collectors' destructors join threads
// that run until the pipes close.
ChildProcess::~ChildProcess() {
  if (state_->pid > 0 && !state_->ended) {
    kill(state_->pid, SIGKILL);
    waitpid(state_->pid, nullptr, 0);
  }
}

bool ChildProcess::started() const { return state_->pid > 0; }
std::string ChildProcess::startError() const { return state_->startError; }
std::string ChildProcess::out() const { return state_->out.text(); }
std::string ChildProcess::err() const { return state_->err.text(); }

namespace {

bool sendSignal(const ChildProcess::State& state, int signal) {
  return state.pid > 0 && !state.ended && kill(state.pid, signal) == 0;
}

}  // namespace

bool ChildProcess::requestStop() { return sendSignal(*state_, SIGTERM); }
bool ChildProcess::interrupt() { return sendSignal(*state_, SIGINT); }

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (state_->pid <= 0) return -1;
  if (!state_->ended) {
    int status = 0;
    // With WNOHANG, waitpid answers 0 while the child runs and its pid once it is reaped, which
    // fills status.
    const bool ended = eventually(
        [&] { return waitpid(state_->pid, &status, WNOHANG) == state_->pid; }, timeout);
    if (!ended) {
      kill(state_->pid, SIGKILL);
      waitpid(state_->pid, nullptr, 0);
    } else if (WIFEXITED(status)) {
      state_->exitCode = WEXITSTATUS(status);
    }
    state_->ended = true;
    // Joining lets out() and err() hold the complete output once wait() returns.
    state_->out.join();
    state_->err.join();
  }
  return state_->exitCode;
}

}  // namespace jtest
