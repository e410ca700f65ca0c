#include "PluginLoader.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "JClassRegistry.h"
#include "JContractVersion.h"
#include "platform/SystemPlatform.h"

namespace jhost {

namespace fs = std::filesystem;

bool PluginLoader::loadLibrary(const std::string& path, std::string* error, std::vector<std::string>* warnings) {
  JClassRegistry& registry = JClassRegistry::instance();
  registry.beginLoad(path);
  // The OS loader lives in the platform layer, so that this file needs no OS call of its own.
  void* const library = platform::loadLibrary(path, error);
  const JClassRegistry::LoadReport report = registry.endLoad();
  if (warnings != nullptr) warnings->insert(warnings->end(), report.refused.begin(), report.refused.end());
  if (library == nullptr) return false;
  std::string failure = report.failures.empty() ? std::string() : report.failures.front();
  if (failure.empty()) {
    // A plug-in built against this contract says so; one that does not was built against
    // another (the registrations of one that does not match are refused as they are made).
    const auto* version = static_cast<const int*>(platform::librarySymbol(library, JHOST_CONTRACT_VERSION_ENTRY));
    if (version == nullptr || *version != JHOST_CONTRACT_VERSION) {
      failure = JClassRegistry::contractVersionRefusal(version != nullptr ? *version : -1);
    }
  }
  if (!failure.empty()) {
    // Not half a plug-in: what it did register goes too (its code stays loaded, unused).
    for (const std::string& name : report.registered) registry.remove(name);
    if (error != nullptr) *error = path + ": " + failure;
    return false;
  }
  return true;
}

std::vector<std::string> PluginLoader::loadFolder(const std::string& folder, std::vector<std::string>* errors,
                                                   std::vector<std::string>* warnings) {
  std::vector<std::string> candidates;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    if (it->path().extension().string() != platform::pluginExtension()) continue;
    candidates.push_back(it->path().string());
  }
  // Name order, so that of two plug-ins registering one class name the same one is kept on
  // every run.
  std::sort(candidates.begin(), candidates.end());
  std::vector<std::string> loaded;
  for (const std::string& path : candidates) {
    std::string error;
    if (loadLibrary(path, &error, warnings != nullptr ? warnings : errors)) {
      loaded.push_back(path);
    } else if (errors != nullptr) {
      errors->push_back(error);
    }
  }
  return loaded;
}

std::vector<std::string> PluginLoader::defaultFolders() {
  std::vector<std::string> folders;
  if (const char* list = std::getenv("JHOST_PLUGIN_PATH")) {
    const std::string entries = list;
    const char separator = platform::pathListSeparator();
    std::size_t begin = 0;
    while (begin <= entries.size()) {
      std::size_t end = entries.find(separator, begin);
      if (end == std::string::npos) end = entries.size();
      if (end > begin) folders.push_back(entries.substr(begin, end - begin));
      begin = end + 1;
    }
  }
  const std::string program = platform::programPath();
  if (!program.empty()) {
    // A build keeps its plug-ins in plugins/ beside the programs' folder; an installed tree keeps
    // them where the install rules put them, given relative to the programs' folder.
    const fs::path programFolder = fs::path(program).parent_path();
    const std::string inBuild = (programFolder / ".." / "plugins").lexically_normal().string();
    const std::string installed = (programFolder / JHOST_INSTALLED_PLUGIN_FOLDER).lexically_normal().string();
    folders.push_back(inBuild);
    if (installed != inBuild) folders.push_back(installed);
  }
  return folders;
}

}  // namespace jhost
