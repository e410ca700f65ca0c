// A new temporary folder (TemporaryFolder.h) that is the process's current folder while the
// object lives, for tests of code that reads files of the current folder (the tracker's
// profile, a file to replay). The earlier current folder comes back before the folder is
// removed: a process cannot remove its current folder on every system.
//
// The current folder belongs to the whole process: tests that use this run one at a time
// within their test program (ctest runs each test case in a process of its own).
#pragma once

#include <filesystem>
#include <string>

#include "TemporaryFolder.h"

namespace jtest {

class TemporaryCurrentFolder {
 public:
  explicit TemporaryCurrentFolder(const std::string& prefix = "jhost-test");
  ~TemporaryCurrentFolder();
  TemporaryCurrentFolder(const TemporaryCurrentFolder&) = delete;
  TemporaryCurrentFolder& operator=(const TemporaryCurrentFolder&) = delete;

  const std::filesystem::path& path() const { return folder_.folder(); }
  // Writes `bytes` as they are to the file `name` in the folder; answers its path.
  std::string write(const std::string& name, const std::string& bytes) const { return folder_.write(name, bytes); }

 private:
  std::filesystem::path previous_;  // first: taken before the folder is made
  TemporaryFolder folder_;
};

}  // namespace jtest
