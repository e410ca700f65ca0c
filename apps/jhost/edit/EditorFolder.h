// EditorFolder: the one folder an editor may write in and read graphs from, the graph's own.
//
// Every path a page names is taken relative to the folder and must stay inside it once links
// are followed: no "..", no absolute path elsewhere, no link that leads out. Graph files end in
// ".json". Saving is atomic: the text goes to a temporary file beside the target, the previous
// file is kept as FILE.bak, and the temporary file is renamed over the target, so a failed save
// never leaves half a graph and the last good one is always on disk.
//
// Threads: any; it holds nothing that changes after construction.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace jhost {

// A path refused for leaving the folder or for naming something other than a graph file.
class FolderRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EditorFolder {
 public:
  // `folder` must exist; it is made canonical here.
  explicit EditorFolder(const std::filesystem::path& folder);

  const std::filesystem::path& path() const { return folder_; }

  // The canonical place of `relative` inside the folder (it need not exist yet); throws
  // FolderRefusal naming why when it leaves the folder (after links are followed).
  std::filesystem::path inside(const std::string& relative) const;
  // The same for a graph file: also refused unless it ends in ".json".
  std::filesystem::path graphFile(const std::string& relative) const;
  // `target` (canonical, inside) as the page names it: relative to the folder.
  std::string relativeName(const std::filesystem::path& target) const;

  // Writes `text` to `target` atomically, keeping a previous file as `target`.bak. Throws
  // std::runtime_error with the reason when it cannot.
  static void writeAtomically(const std::filesystem::path& target, const std::string& text);

  // The graph files of the folder (its own, not its subfolders'), sorted.
  std::vector<std::string> graphFiles() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace jhost
