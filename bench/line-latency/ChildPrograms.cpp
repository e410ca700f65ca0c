/*
 * Forks and execs programs, keeping each pid in a list that the later calls walk. While they run,
 * the list serves to poll for exits and to sum thread times. Stopping reaps the children, takes
 * their final usage and empties the list, so a repeated stop, such as the destructor's, returns 0.
 */
#include "ChildPrograms.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace linelatency {

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

ChildPrograms::~ChildPrograms() { stop(); }

void ChildPrograms::start(const std::string& folder, const std::vector<std::string>& argv, const std::string& logFile) {
  // Built before the fork, so the child need not allocate; the pointers borrow argv's strings, and
  // execv needs the closing null.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("line_latency_bench: fork");
    return;
  }
  if (child == 0) {
    // Changing folder first makes a relative log or program path resolve there. _exit skips the
    // exit handlers and stdio buffers copied from the parent.
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    const int none = open("/dev/null", O_RDONLY);
    if (none >= 0) dup2(none, 0);
    execv(args[0], args.data());
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    _exit(127);
  }
  children_.push_back(child);
}

bool ChildPrograms::allRunning() {
  for (const pid_t child : children_) {
    int status = 0;
    // 0 means still running; a pid (just ended) or -1 (error) both give false.
    if (waitpid(child, &status, WNOHANG) != 0) return false;
  }
  return true;
}

double ChildPrograms::cpuSoFar() const {
  double cpu = 0;
  for (const pid_t child : children_) {
    // Each thread's time on a CPU in nanoseconds, the first figure of its schedstat: finer than
    // the clock ticks of /proc/PID/stat, which a 5 s run of the bare program would feel.
    const std::string tasks = "/proc/" + std::to_string(child) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) continue;
    while (const dirent* entry = readdir(folder)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
      unsigned long long ns = 0;
      // A thread that ended since readdir listed it fails to read and adds nothing.
      if (stat >> ns) cpu += static_cast<double>(ns) / 1e9;
    }
    closedir(folder);
  }
  return cpu;
}

double ChildPrograms::stop() {
  double cpu = 0;
  for (const pid_t child : children_) kill(child, SIGTERM);
  // One deadline shared by all, since every child got its SIGTERM before the first wait.
  const auto killAt = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (const pid_t child : children_) {
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, WNOHANG, &usage) == 0) {
      if (std::chrono::steady_clock::now() > killAt) kill(child, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  children_.clear();
  return cpu;
}

}  // namespace linelatency
