/*
 * Maps names given by a page to canonical paths inside one folder, and replaces files there
 * without a moment in which the target is half written. The constructor fixes the canonical
 * folder; inside() resolves a name and compares it with that folder, and graphFile() adds the
 * demands on a graph file. writeAtomically() does no checking of its own, so its target should
 * come from one of those two.
 */
#include "EditorFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace jhost {

namespace fs = std::filesystem;

namespace {

// True when `path` is `folder` or lies under it; both canonical.
bool within(const fs::path& folder, const fs::path& path) {
  // Compared part by part and not as text, so /g/ab does not count as lying under /g/a.
  auto f = folder.begin(), p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (p == path.end() || *f != *p) return false;
  }
  return true;
}

}  // namespace

// canonical() throws when the folder does not exist; the comparison in inside() relies on a path
// free of links.
EditorFolder::EditorFolder(const fs::path& folder) : folder_(fs::canonical(folder)) {}

fs::path EditorFolder::inside(const std::string& relative) const {
  if (relative.empty()) throw FolderRefusal("no path given");
  if (relative.find('\0') != std::string::npos) throw FolderRefusal("a path may not hold a zero byte");
  const fs::path given(relative);
  for (const fs::path& part : given) {
    // Refused even where the path would end up inside, as in "sub/../a.json".
    if (part == "..") throw FolderRefusal("'" + relative + "' leaves the graph's folder (\"..\"): name a file inside " + folder_.string());
  }
  std::error_code ec;
  // weakly_canonical follows links in the part of the path that exists and keeps the rest, so a
  // file still to be saved can be resolved too.
  const fs::path resolved = fs::weakly_canonical(given.is_absolute() ? given : folder_ / given, ec);
  if (ec) throw FolderRefusal("'" + relative + "' cannot be resolved: " + ec.message());
  if (!within(folder_, resolved) || resolved == folder_) {
    throw FolderRefusal("'" + relative + "' is outside the graph's folder " + folder_.string() +
                        ": name a file inside it");
  }
  return resolved;
}

fs::path EditorFolder::graphFile(const std::string& relative) const {
  const fs::path target = inside(relative);
  // The extension is that of the resolved target: a link is judged by the file it leads to, not by
  // its own name.
  if (target.extension() != ".json") throw FolderRefusal("'" + relative + "' is not a graph file: its name must end in .json");
  std::error_code ec;
  if (fs::exists(target, ec) && !fs::is_regular_file(target, ec)) {
    throw FolderRefusal("'" + relative + "' is not a regular file");
  }
  return target;
}

std::string EditorFolder::relativeName(const fs::path& target) const {
  return target.lexically_relative(folder_).generic_string();
}

void EditorFolder::writeAtomically(const fs::path& target, const std::string& text) {
  // The temporary file lies beside the target because a rename replaces a file in one step only
  // within one file system.
  const fs::path temporary = target.string() + ".tmp";
  const fs::path backup = target.string() + ".bak";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write '" + temporary.string() + "': " + std::strerror(errno));
    out << text;
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw std::runtime_error("cannot write '" + temporary.string() + "'");
    }
  }
  std::error_code ec;
  if (fs::exists(target, ec)) {
    // The previous file stays where it is until the rename replaces it: the backup is a second
    // name for it (a copy where the file system has no hard links).
    fs::remove(backup, ec);
    // A hard link cannot be made over an existing name, so the older backup has to go first.
    fs::create_hard_link(target, backup, ec);
    if (ec) fs::copy_file(target, backup, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw std::runtime_error("cannot keep the previous file as '" + backup.string() + "': " + ec.message());
    }
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw std::runtime_error("cannot write '" + target.string() + "': " + ec.message());
  }
}

std::vector<std::string> EditorFolder::graphFiles() const {
  std::vector<std::string> files;
  std::error_code ec;
  // A folder that cannot be opened gives the end iterator, and so an empty list.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, ec)) {
    if (entry.path().extension() == ".json" && entry.is_regular_file(ec)) files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace jhost
