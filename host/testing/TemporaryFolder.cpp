#include "TemporaryFolder.h"

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/SystemPlatform.h"

namespace platform = jhost::platform;

namespace jtest {

namespace {

// The process id keeps processes apart, the counter threads of one process, and the random
// part a folder left behind by an earlier process that had the same id.
std::string uniqueName(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  return prefix + "-" + std::to_string(platform::processId()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(random() % 1000000u);
}

}  // namespace

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
  // create_directory answers false for a name that is already there, so a clash takes the next.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / uniqueName(prefix);
    if (std::filesystem::create_directory(candidate, ec)) {
      folder_ = candidate;
      return;
    }
    if (ec) throw std::runtime_error("cannot make a folder in " + base.string() + ": " + ec.message());
  }
  throw std::runtime_error("no free folder name in " + base.string());
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

std::string TemporaryFolder::path(const std::string& name) const { return (folder_ / name).string(); }

std::string TemporaryFolder::write(const std::string& name, const std::string& bytes) const {
  const std::string file = path(name);
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

}  // namespace jtest
