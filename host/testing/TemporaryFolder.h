// A new empty folder of the system's temporary folder, removed with its contents when the
// object goes. Its name is unique among the processes and threads that make one at the same
// time, so tests that run in parallel never share one.
#pragma once

#include <filesystem>
#include <string>

namespace jtest {

class TemporaryFolder {
 public:
  // `prefix` starts the folder's name, to tell whose it is. Throws std::runtime_error when no
  // folder can be made.
  explicit TemporaryFolder(const std::string& prefix = "jhost-test");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // The path of `name` inside the folder (which need not exist).
  std::string path(const std::string& name) const;
  // Writes `bytes` as they are to the file `name` inside the folder; answers its path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace jtest
