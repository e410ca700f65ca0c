#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "SystemPlatform.h"

namespace jhost::platform {

namespace {

std::string lastErrorText() {
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return (message.empty() ? std::string("Windows error") : message) + " (" + std::to_string(code) + ")";
}

}  // namespace

void* loadLibrary(const std::string& path, std::string* error) {
  // With an absolute path in Windows form, the plug-in's own folder is searched for the DLLs it
  // needs, as the folder of a program is. No error dialog box: a plug-in that cannot be loaded
  // is reported, never waited on.
  std::error_code ec;
  std::filesystem::path file = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) file = std::filesystem::path(path);
  file.make_preferred();
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const std::string reason = module == nullptr ? lastErrorText() : std::string();
  SetThreadErrorMode(previousMode, nullptr);
  if (module != nullptr) return module;
  if (error != nullptr) *error = path + ": " + reason;
  return nullptr;
}

// GetProcAddress looks in the one module only.
const void* librarySymbol(void* library, const char* name) {
  return reinterpret_cast<const void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

const char* pluginExtension() { return ".dll"; }

char pathListSeparator() { return ';'; }

std::string programPath() {
  std::vector<char> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) return std::string(name.data(), length);
    name.resize(name.size() * 2);
  }
}

void setEnvironment(const std::string& name, const char* value) {
  // _putenv_s updates the C runtime's copy that getenv reads; an empty value removes the name.
  _putenv_s(name.c_str(), value != nullptr ? value : "");
}

std::tm localTime(std::time_t time) {
  std::tm parts{};
  localtime_s(&parts, &time);
  return parts;
}

long processId() { return static_cast<long>(GetCurrentProcessId()); }

// Windows calls a console control handler on a thread it makes for each event, which is the
// thread of its own the watcher promises. The handler finds the watcher through one slot, since
// the routine has no argument of its own.
struct StopRequestWatcher::State {
  std::function<void(int)> onRequest;
};

namespace {

std::mutex watcherMutex;
StopRequestWatcher::State* activeWatcher = nullptr;  // guarded by watcherMutex

BOOL WINAPI onConsoleControl(DWORD event) {
  const int signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
  std::lock_guard<std::mutex> lock(watcherMutex);
  if (activeWatcher == nullptr) return FALSE;  // the default: end the process
  activeWatcher->onRequest(signal);
  return TRUE;
}

}  // namespace

void prepareStopRequests() {}

StopRequestWatcher::StopRequestWatcher(std::function<void(int signal)> onRequest) : state_(std::make_unique<State>()) {
  state_->onRequest = std::move(onRequest);
  {
    std::lock_guard<std::mutex> lock(watcherMutex);
    activeWatcher = state_.get();
  }
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

StopRequestWatcher::~StopRequestWatcher() {
  SetConsoleCtrlHandler(onConsoleControl, FALSE);
  {
    // Taking the lock waits for a call under way.
    std::lock_guard<std::mutex> lock(watcherMutex);
    if (activeWatcher == state_.get()) activeWatcher = nullptr;
  }
}

PathKind pathKind(const std::string& path, std::string* reason) {
  // Devices (\\.\COM3, \\.\pipe\name) have no attributes worth asking for: they are streams.
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("COM", 0) == 0) return PathKind::stream;
  const std::wstring wide(path.begin(), path.end());
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // In the words the C library uses for a missing file, as on POSIX.
    const bool absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if (reason != nullptr) {
      *reason = absent ? std::generic_category().message(ENOENT) : std::system_category().message(static_cast<int>(error));
    }
    return PathKind::missing;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::folder;
  return PathKind::file;
}

bool readRegularFile(const std::string& path, std::uint64_t limit, std::string* text, FileRefusal* refusal) {
  const auto refuse = [&](FileRefusal::Kind kind, std::string reason = {}, std::uint64_t size = 0) {
    *refusal = FileRefusal{kind, std::move(reason), size};
    return false;
  };
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("COM", 0) == 0) return refuse(FileRefusal::Kind::device);
  const std::wstring wide(path.begin(), path.end());
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = GetLastError();
    const bool absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return refuse(FileRefusal::Kind::cannotOpen,
                  absent ? std::generic_category().message(ENOENT) : std::system_category().message(static_cast<int>(error)));
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return refuse(FileRefusal::Kind::folder);
  const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (size > limit) return refuse(FileRefusal::Kind::tooLarge, {}, size);
  std::ifstream in(std::filesystem::path(wide), std::ios::binary);
  if (!in) return refuse(FileRefusal::Kind::cannotOpen, std::generic_category().message(EACCES));
  // Read to its end, one byte past the limit at most, in case it grew since it was asked.
  std::string content;
  char buffer[65536];
  while (in && content.size() <= limit) {
    in.read(buffer, sizeof buffer);
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return refuse(FileRefusal::Kind::readFailed, std::generic_category().message(EIO));
  const std::uint64_t filled = content.size();
  if (filled > limit) return refuse(FileRefusal::Kind::tooLarge, {}, filled);
  content.resize(static_cast<std::size_t>(filled));
  *text = std::move(content);
  return true;
}

// A write to a pipe nobody reads fails on Windows without a signal: nothing to watch.
struct OutputClosedWatcher::State {};

OutputClosedWatcher::OutputClosedWatcher(std::function<void()>) {}

OutputClosedWatcher::~OutputClosedWatcher() = default;

// Nothing is tapped here: the editor, the one user, is not built for Windows.
struct StandardOutputTap::State {};

StandardOutputTap::StandardOutputTap(std::function<void(const char*, std::size_t)>)
    : state_(std::make_unique<State>()) {}
StandardOutputTap::~StandardOutputTap() = default;
bool StandardOutputTap::tapping() const { return false; }

}  // namespace jhost::platform
