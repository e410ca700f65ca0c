#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "SystemPlatform.h"

namespace jplatform {

bool loadLibrary(const std::string& path, std::string* error) {
  // dlerror's state is per process on some C libraries; one load at a time keeps the message
  // with its failure.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  dlerror();
  // RTLD_GLOBAL: a plug-in's classes may be used by another plug-in loaded later.
  if (dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr) return true;
  if (error != nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : path + ": cannot be loaded";
  }
  return false;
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

}  // namespace jplatform
