#include "GraphFolder.h"

#include <filesystem>
#include <system_error>

#include <CLI/CLI.hpp>

namespace jhost {

void addFolderOption(CLI::App& command, std::string& folder) {
  command.add_option("--cwd", folder,
                     "run in DIR instead of the graph file's folder (where relative paths and the profile are found)")
      ->check(CLI::ExistingDirectory)
      ->type_name("DIR");
}

bool enterGraphFolder(const std::string& graph, const std::string& folder, std::string* problem) {
  std::error_code ec;
  const std::filesystem::path where =
      folder.empty() ? std::filesystem::absolute(graph, ec).parent_path() : std::filesystem::path(folder);
  if (!ec) std::filesystem::current_path(where, ec);
  if (!ec) return true;
  *problem = "cannot run in the folder '" + where.string() + "': " + ec.message();
  return false;
}

std::string absoluteFromHere(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

}  // namespace jhost
