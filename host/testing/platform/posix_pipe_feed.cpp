// POSIX tests use pseudo-terminals for a line they play: supported() is false here.
#include <stdexcept>

#include "PipeFeed.h"

namespace jtest {

struct PipeFeed::State {
  std::string path;
};

PipeFeed::PipeFeed() : state_(std::make_unique<State>()) {
  throw std::runtime_error("pipe feeds are made only where there are no pseudo-terminals");
}
PipeFeed::~PipeFeed() = default;
bool PipeFeed::supported() { return false; }
const std::string& PipeFeed::path() const { return state_->path; }
bool PipeFeed::write(const std::string&, std::chrono::milliseconds) { return false; }
void PipeFeed::close() {}

}  // namespace jtest
