#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "SystemPlatform.h"

namespace jhost::platform {

void* loadLibrary(const std::string& path, std::string* error) {
  // dlerror's state is per process on some C libraries; one load at a time keeps the message
  // with its failure.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  dlerror();
  // RTLD_LOCAL: plug-ins never depend on each other, so none needs another's symbols.
  if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
  if (error != nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : path + ": cannot be loaded";
  }
  return nullptr;
}

const void* librarySymbol(void* library, const char* name) {
  const void* found = dlsym(library, name);
  if (found == nullptr) return nullptr;
  // dlsym searches what the library depends on as well; only the library's own symbol counts.
  link_map* own = nullptr;
  link_map* holder = nullptr;
  Dl_info where{};
  if (dlinfo(library, RTLD_DI_LINKMAP, &own) != 0) return nullptr;
  if (dladdr1(found, &where, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0) return nullptr;
  return holder == own ? found : nullptr;
}

const char* pluginExtension() { return ".so"; }

char pathListSeparator() { return ':'; }

std::string programPath() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : program.string();
}

void setEnvironment(const std::string& name, const char* value) {
  if (value != nullptr) {
    ::setenv(name.c_str(), value, 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

std::tm localTime(std::time_t time) {
  std::tm parts{};
  localtime_r(&time, &parts);
  return parts;
}

long processId() { return static_cast<long>(::getpid()); }

PathKind pathKind(const std::string& path, std::string* reason) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (reason != nullptr) *reason = std::strerror(errno);
    return PathKind::missing;
  }
  if (S_ISDIR(info.st_mode)) return PathKind::folder;
  if (S_ISREG(info.st_mode)) return PathKind::file;
  if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) return PathKind::stream;
  return PathKind::other;
}

bool readRegularFile(const std::string& path, std::uint64_t limit, std::string* text, FileRefusal* refusal) {
  const auto refuse = [&](FileRefusal::Kind kind, std::string reason = {}, std::uint64_t size = 0) {
    *refusal = FileRefusal{kind, std::move(reason), size};
    return false;
  };
  // Opened without waiting (a named pipe would otherwise wait for a writer); what it is, is then
  // asked of the open file itself, so nothing can be put in its place in between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return refuse(FileRefusal::Kind::cannotOpen, std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return refuse(FileRefusal::Kind::cannotOpen, std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return refuse(FileRefusal::Kind::folder);
  if (S_ISFIFO(info.st_mode)) return refuse(FileRefusal::Kind::namedPipe);
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return refuse(FileRefusal::Kind::device);
  if (S_ISSOCK(info.st_mode)) return refuse(FileRefusal::Kind::socket);
  if (!S_ISREG(info.st_mode)) return refuse(FileRefusal::Kind::other);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > limit) return refuse(FileRefusal::Kind::tooLarge, {}, size);

  std::string content;
  content.resize(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  for (;;) {
    // One byte of room beyond the limit tells a file that grew past it from one that ends there.
    if (filled == content.size()) {
      if (content.size() > limit) return refuse(FileRefusal::Kind::tooLarge, {}, content.size());
      content.resize(std::min<std::uint64_t>(limit + 1, std::max<std::size_t>(2 * content.size(), 4096)));
    }
    const ssize_t got = ::read(fd, &content[filled], content.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return refuse(FileRefusal::Kind::readFailed, std::strerror(errno));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit) return refuse(FileRefusal::Kind::tooLarge, {}, filled);
  content.resize(filled);
  *text = std::move(content);
  return true;
}

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void prepareStopRequests() {
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct StopRequestWatcher::State {
  std::function<void(int)> onRequest;
  std::mutex mutex;
  bool ending = false;  // guarded by mutex
  std::thread thread;
};

StopRequestWatcher::StopRequestWatcher(std::function<void(int signal)> onRequest) : state_(std::make_unique<State>()) {
  state_->onRequest = std::move(onRequest);
  State* state = state_.get();
  state_->thread = std::thread([state] {
    const sigset_t set = stopSignals();
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->ending) return;
      state->onRequest(signal);
    }
  });
}

StopRequestWatcher::~StopRequestWatcher() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->ending = true;
  }
  // The signal is blocked in every thread, so it stays pending for the waiting thread, which
  // takes it as the end of its job.
  pthread_kill(state_->thread.native_handle(), SIGTERM);
  state_->thread.join();
}

struct OutputClosedWatcher::State {
  int wake[2] = {-1, -1};  // written to by the destructor to end the thread
  std::thread thread;
};

OutputClosedWatcher::OutputClosedWatcher(std::function<void()> onClosed) : state_(std::make_unique<State>()) {
  ::signal(SIGPIPE, SIG_IGN);
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) return;
  if (::pipe(state_->wake) != 0) return;
  State* state = state_.get();
  state_->thread = std::thread([state, onClosed = std::move(onClosed)] {
    // No events asked of the output: poll reports POLLERR (a pipe) or POLLHUP (a socket) once
    // its reader is gone, and nothing before.
    pollfd watched[2] = {{STDOUT_FILENO, 0, 0}, {state->wake[0], POLLIN, 0}};
    for (;;) {
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) return;
      if ((watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        onClosed();
        return;
      }
    }
  });
}

OutputClosedWatcher::~OutputClosedWatcher() {
  if (state_->thread.joinable()) {
    const char end = 0;
    while (::write(state_->wake[1], &end, 1) < 0 && errno == EINTR) {
    }
    state_->thread.join();
  }
  for (int fd : state_->wake) {
    if (fd >= 0) ::close(fd);
  }
}

struct StandardOutputTap::State {
  int original = -1;          // where standard output went before
  int pipe[2] = {-1, -1};
  int wake[2] = {-1, -1};     // written to by the destructor to end the reader
  std::thread thread;
};

namespace {
// Copies what the tap read to where standard output went before, then hands it over.
void passOn(StandardOutputTap::State* state, const char* buffer, ssize_t got,
            const std::function<void(const char*, std::size_t)>& onBytes);
}  // namespace

StandardOutputTap::StandardOutputTap(std::function<void(const char*, std::size_t)> onBytes)
    : state_(std::make_unique<State>()) {
  std::fflush(stdout);
  State* state = state_.get();
  if (::pipe(state->pipe) != 0) return;
  if (::pipe(state->wake) != 0) {
    ::close(state->pipe[0]);
    ::close(state->pipe[1]);
    state->pipe[0] = state->pipe[1] = -1;
    return;
  }
  state->original = ::dup(STDOUT_FILENO);
  if (state->original < 0 || ::dup2(state->pipe[1], STDOUT_FILENO) < 0) {
    for (int* fd : {&state->pipe[0], &state->pipe[1], &state->original, &state->wake[0], &state->wake[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    return;
  }
  ::close(state->pipe[1]);
  state->pipe[1] = -1;
  state->thread = std::thread([state, onBytes = std::move(onBytes)] {
    char buffer[4096];
    pollfd watched[2] = {{state->pipe[0], POLLIN, 0}, {state->wake[0], POLLIN, 0}};
    for (;;) {
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) break;
      const ssize_t got = ::read(state->pipe[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      passOn(state, buffer, got, onBytes);
    }
    // Told to end. Another holder of the pipe's write end (a thread polling descriptor 1, a
    // child that inherited it) would keep the end of stream from ever coming, so what was
    // written before is drained without waiting for it.
    const int flags = ::fcntl(state->pipe[0], F_GETFL);
    if (flags < 0 || ::fcntl(state->pipe[0], F_SETFL, flags | O_NONBLOCK) < 0) return;
    for (;;) {
      const ssize_t got = ::read(state->pipe[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      passOn(state, buffer, got, onBytes);
    }
  });
}

namespace {
void passOn(StandardOutputTap::State* state, const char* buffer, ssize_t got,
            const std::function<void(const char*, std::size_t)>& onBytes) {
  // The terminal (or file, or pipe) first: a person never waits for the copy.
  for (ssize_t done = 0; done < got;) {
    const ssize_t wrote = ::write(state->original, buffer + done, static_cast<std::size_t>(got - done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;  // the reader went away: the copy still goes on
    done += wrote;
  }
  onBytes(buffer, static_cast<std::size_t>(got));
}
}  // namespace

StandardOutputTap::~StandardOutputTap() {
  State* state = state_.get();
  if (!state->thread.joinable()) return;
  std::fflush(stdout);
  // Descriptor 1 given back first, so nothing more goes into the pipe; then the reader drains
  // what is in it and ends.
  ::dup2(state->original, STDOUT_FILENO);
  const char end = 0;
  while (::write(state->wake[1], &end, 1) < 0 && errno == EINTR) {
  }
  state->thread.join();
  for (int fd : {state->pipe[0], state->original, state->wake[0], state->wake[1]}) ::close(fd);
}

bool StandardOutputTap::tapping() const { return state_->thread.joinable(); }

}  // namespace jhost::platform
