// Plug-in loading: every shared library in a plug-in folder is loaded once; its static
// initialisation registers its class with the one registry in libjhost.
#pragma once

#include <string>
#include <vector>

namespace jhost {

class PluginLoader {
 public:
  // Loads one library; false with `error` set when it cannot be loaded, was built against
  // another contract version (JContractVersion.h: the line names the version needed and says to
  // rebuild) or its registration threw (as loadFolder). Refusals of class names go to
  // `warnings` when given.
  static bool loadLibrary(const std::string& path, std::string* error,
                          std::vector<std::string>* warnings = nullptr);
  // Loads every "*.so" (or ".dll") in `folder`, in name order. Returns the paths loaded. A
  // library that does not load, or whose registration threw (its classes are then taken back),
  // is not loaded: its path and reason are appended to `errors`, and loading goes on. A class
  // whose name is registered already is refused, the first kept: a sentence naming both files
  // goes to `warnings` (to `errors` when null). A folder that does not exist loads nothing.
  static std::vector<std::string> loadFolder(const std::string& folder, std::vector<std::string>* errors,
                                             std::vector<std::string>* warnings = nullptr);
  // The folders to search by default: the entries of $JHOST_PLUGIN_PATH (':'-separated), then
  // "../plugins" beside the running program's folder (a build), then the installed plug-in
  // folder relative to the program's folder ("../lib/jhost/plugins" from bin/). Folders that do
  // not exist are listed all the same; loading one loads nothing.
  static std::vector<std::string> defaultFolders();
};

}  // namespace jhost
