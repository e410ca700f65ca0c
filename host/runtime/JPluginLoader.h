// Plug-in loading: every shared library in a plug-in folder is loaded once; its static
// initialisation registers its class with the one registry in libjhost.
#pragma once

#include <string>
#include <vector>

class JPluginLoader {
 public:
  // Loads one library; false with `error` set when it cannot be loaded.
  static bool loadLibrary(const std::string& path, std::string* error);
  // Loads every "*.so" (or ".dll") in `folder`, in name order. Returns the paths loaded; failures
  // are appended to `errors`. A folder that does not exist loads nothing.
  static std::vector<std::string> loadFolder(const std::string& folder,
                                             std::vector<std::string>* errors);
  // The folders to search by default: the entries of $JHOST_PLUGIN_PATH (':'-separated), then
  // "../plugins" beside the running program's folder (a build), then the installed plug-in
  // folder relative to the program's folder ("../lib/jhost/plugins" from bin/). Folders that do
  // not exist are listed all the same; loading one loads nothing.
  static std::vector<std::string> defaultFolders();
};
