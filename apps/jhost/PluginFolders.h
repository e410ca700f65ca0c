// The plug-in folders a command loads: the default ones and those given with --plugins.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace jhost {

struct PluginOptions {
  // Folders given with --plugins; they are loaded after the default folders, so a class they
  // register replaces a default one of the same name.
  std::vector<std::string> folders;
};

// Declares --plugins DIR (repeatable) on `command`.
void addPluginOption(CLI::App& command, PluginOptions& options);

// Loads the plug-ins of the default folders and of `options`. A --plugins folder that does not
// exist is a failure; a library that does not load is reported and skipped.
bool loadPlugins(const PluginOptions& options, std::ostream& err);

}  // namespace jhost
