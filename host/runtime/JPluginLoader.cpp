#include "JPluginLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool isPluginFile(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".so" || ext == ".dll";
}

}  // namespace

bool JPluginLoader::loadLibrary(const std::string& path, std::string* error) {
  // dlerror's state is per process on some C libraries; one load at a time keeps the message
  // with its failure.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  dlerror();
  // RTLD_GLOBAL: a plug-in's classes may be used by another plug-in loaded later. The library
  // is never closed: the registry holds prototypes whose code lives in it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (handle != nullptr) return true;
  if (error != nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : path + ": cannot be loaded";
  }
  return false;
}

std::vector<std::string> JPluginLoader::loadFolder(const std::string& folder,
                                                   std::vector<std::string>* errors) {
  std::vector<std::string> candidates;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || !isPluginFile(it->path())) continue;
    candidates.push_back(it->path().string());
  }
  std::sort(candidates.begin(), candidates.end());
  std::vector<std::string> loaded;
  for (const std::string& path : candidates) {
    std::string error;
    if (loadLibrary(path, &error)) {
      loaded.push_back(path);
    } else if (errors != nullptr) {
      errors->push_back(error);
    }
  }
  return loaded;
}

std::vector<std::string> JPluginLoader::defaultFolders() {
  std::vector<std::string> folders;
  if (const char* list = std::getenv("JHOST_PLUGIN_PATH")) {
    std::string entries = list;
    std::size_t begin = 0;
    while (begin <= entries.size()) {
      std::size_t end = entries.find(':', begin);
      if (end == std::string::npos) end = entries.size();
      if (end > begin) folders.push_back(entries.substr(begin, end - begin));
      begin = end + 1;
    }
  }
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) folders.push_back((program.parent_path() / ".." / "plugins").lexically_normal().string());
  return folders;
}
