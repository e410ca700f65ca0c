#include "PluginFolders.h"

#include <filesystem>

#include <CLI/CLI.hpp>

#include "JPluginLoader.h"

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
  std::vector<std::string> folders = JPluginLoader::defaultFolders();
  folders.insert(folders.end(), options.folders.begin(), options.folders.end());
  for (const std::string& folder : folders) {
    std::vector<std::string> errors;
    JPluginLoader::loadFolder(folder, &errors);
    for (const std::string& error : errors) err << "jhost: warning: plug-in not loaded: " << error << std::endl;
  }
  return true;
}
