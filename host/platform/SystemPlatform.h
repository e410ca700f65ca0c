// Internal to the host: the few operating system services outside sockets that the host needs,
// behind one interface (posix_system.cpp, win32_system.cpp). Not part of the host contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace jhost::platform {

// Loads a shared library (a plug-in) for good: it is never unloaded, since the class registry
// keeps prototypes whose code lives in it. Its static initialisation runs before this returns.
// Its symbols stay its own (RTLD_LOCAL): one plug-in's names never bind another's. The library's
// handle, or null with `error` set to the loader's reason when it cannot be loaded.
void* loadLibrary(const std::string& path, std::string* error);
// The address of the symbol `name` that `library` (a handle loadLibrary gave) exports itself,
// or null when it exports none by that name.
const void* librarySymbol(void* library, const char* name);

// The file name plug-ins carry here: ".so" or ".dll".
const char* pluginExtension();
// What separates the folders of a list such as $JHOST_PLUGIN_PATH: ':' or ';' (Windows paths
// hold ':' after the drive letter).
char pathListSeparator();
// The full path of the running program, empty when the OS does not tell.
std::string programPath();

// Sets (or, with a null value, removes) a variable of this process's environment.
void setEnvironment(const std::string& name, const char* value);

// The local calendar time of `time`, safe to call from several threads at once.
std::tm localTime(std::time_t time);

// The id of this process.
long processId();

// What a path names: nothing (reason set), a folder, a regular file, a stream of bytes with no
// size and no seeking (a named pipe, a character device such as a tty), or something else (a
// socket, a block device).
enum class PathKind { missing, folder, file, stream, other };
PathKind pathKind(const std::string& path, std::string* reason);

// Why readRegularFile refused a path. `reason` holds the OS's words for cannotOpen and
// readFailed; `size` the file's size for tooLarge.
struct FileRefusal {
  enum class Kind { cannotOpen, folder, namedPipe, device, socket, other, tooLarge, readFailed };
  Kind kind = Kind::cannotOpen;
  std::string reason;
  std::uint64_t size = 0;
};

// The whole content of the regular file at `path`, read only once it is known to be a regular
// file of at most `limit` bytes; a file that grows past the limit while it is read is refused as
// too large. Opening never waits: a named pipe without a writer, or a device, is refused at
// once. False with `refusal` set otherwise. Any thread.
bool readRegularFile(const std::string& path, std::uint64_t limit, std::string* text, FileRefusal* refusal);

// Stop requests from outside the process: SIGINT and SIGTERM on POSIX; Ctrl-C (as SIGINT) and
// Ctrl-Break or the console being closed (as SIGTERM) on Windows. prepareStopRequests() must
// run in main before any other thread starts: on POSIX it blocks the two signals so that every
// thread inherits the mask and only the watcher's thread takes them.
void prepareStopRequests();

// While it exists, each stop request calls `onRequest` with its signal number (SIGINT or
// SIGTERM of <csignal>) on a thread that is not the caller's, one call at a time. Once the
// destructor returns, no call is under way and none follows.
class StopRequestWatcher {
 public:
  explicit StopRequestWatcher(std::function<void(int signal)> onRequest);
  ~StopRequestWatcher();
  StopRequestWatcher(const StopRequestWatcher&) = delete;
  StopRequestWatcher& operator=(const StopRequestWatcher&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// While it exists, `onClosed` is called once, on a thread of its own, when this process's
// standard output is a pipe or a socket whose reader has gone away (`jhost run G | head` once
// head has ended). From its construction on, a write there fails with an error instead of ending
// the process with SIGPIPE. Standard output of another kind (a terminal, a file) is not watched;
// on Windows, where such writes only fail, nothing is watched. Once the destructor returns, no
// call is under way and none follows.
class OutputClosedWatcher {
 public:
  explicit OutputClosedWatcher(std::function<void()> onClosed);
  ~OutputClosedWatcher();
  OutputClosedWatcher(const OutputClosedWatcher&) = delete;
  OutputClosedWatcher& operator=(const OutputClosedWatcher&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// While it exists, what this process writes to its standard output (descriptor 1, so C stdio and
// raw writes alike) is passed to `onBytes` on a thread of its own, and still written, unchanged,
// to where standard output went before. The destructor flushes C stdio, gives the descriptor
// back, and returns once everything written before it has been passed on; after that no call
// is under way and none follows. tapping() is false where it could not be set up (and on
// Windows, where nothing is tapped).
class StandardOutputTap {
 public:
  explicit StandardOutputTap(std::function<void(const char* bytes, std::size_t size)> onBytes);
  ~StandardOutputTap();
  StandardOutputTap(const StandardOutputTap&) = delete;
  StandardOutputTap& operator=(const StandardOutputTap&) = delete;
  bool tapping() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace jhost::platform
