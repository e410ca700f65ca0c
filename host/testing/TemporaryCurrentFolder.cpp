#include "TemporaryCurrentFolder.h"

namespace jtest {

TemporaryCurrentFolder::TemporaryCurrentFolder(const std::string& prefix)
    : previous_(std::filesystem::current_path()), folder_(prefix) {
  std::filesystem::current_path(folder_.folder());
}

TemporaryCurrentFolder::~TemporaryCurrentFolder() {
  std::error_code ec;  // nothing to do about a failure here but go on
  std::filesystem::current_path(previous_, ec);
}

}  // namespace jtest
