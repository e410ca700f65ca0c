#include "PluginFolders.h"

#include <filesystem>

#include <CLI/CLI.hpp>

#include "PluginLoader.h"

namespace jhost {

void addPluginOption(CLI::App& command, PluginOptions& options) {
  command.add_option("--plugins", options.folders, "another plug-in folder (repeatable)")
      ->check(CLI::ExistingDirectory);
}

bool loadPlugins(const PluginOptions& options, std::ostream& err) {
  for (const std::string& folder : options.folders) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      err << "jhost: no such plug-in folder '" << folder << "'" << std::endl;
      return false;
    }
  }
  // The --plugins folders first: of two classes of one name the first loaded is kept, so a
  // class there stands in for a default one (which is refused with a warning).
  std::vector<std::string> folders = options.folders;
  const std::vector<std::string> defaults = PluginLoader::defaultFolders();
  folders.insert(folders.end(), defaults.begin(), defaults.end());
  for (const std::string& folder : folders) {
    std::vector<std::string> errors, warnings;
    PluginLoader::loadFolder(folder, &errors, &warnings);
    for (const std::string& error : errors) err << "jhost: warning: plug-in not loaded: " << error << std::endl;
    for (const std::string& warning : warnings) err << "jhost: warning: " << warning << std::endl;
  }
  return true;
}

}  // namespace jhost
