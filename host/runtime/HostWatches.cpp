/*
 * Keeps the watched handles in one flat array for the system's wait, with each one's module and
 * call at the same index in watches_. Both sleepUntil and runReady go through look, which leaves
 * its findings in ready_ by that index. Changing the list clears looked_, so runReady never reads
 * flags from an older layout.
 */
#include "HostWatches.h"

#include <algorithm>

#include "platform/ReadinessPlatform.h"

namespace jhost {

std::unique_ptr<HostWatches> HostWatches::makeIfAvailable() {
  if (!platform::readinessWatchAvailable()) return nullptr;
  return std::make_unique<HostWatches>();
}

HostWatches::HostWatches() : wait_(std::make_unique<platform::ReadinessWait>()) {}

HostWatches::~HostWatches() = default;

int HostWatches::add(JModuleObj& module, JReadyHandle handle, std::function<void()> ready) {
  // The wait is asked last, so an invalid handle or empty call registers nothing with it.
  if (!handle.valid() || !ready || !wait_->watch(handle.native)) return 0;
  const int number = nextNumber_++;
  watches_.push_back({number, &module, handle, std::move(ready)});
  handles_.push_back(handle.native);
  // Grows to twice the count: the first watch makes room for 2, the third for 6. Old flags need no
  // copying, since looked_ is cleared below.
  if (readyRoom_ < watches_.size()) {
    readyRoom_ = watches_.size() * 2;
    ready_ = std::make_unique<bool[]>(readyRoom_);
  }
  std::fill(ready_.get(), ready_.get() + readyRoom_, false);
  looked_ = false;
  return number;
}

void HostWatches::remove(const JModuleObj& module, int watch) {
  for (std::size_t i = 0; i < watches_.size(); ++i) {
    if (watches_[i].number != watch || watches_[i].module != &module) continue;
    wait_->unwatch(handles_[i]);
    watches_.erase(watches_.begin() + static_cast<std::ptrdiff_t>(i));
    handles_.erase(handles_.begin() + static_cast<std::ptrdiff_t>(i));
    // What was found ready no longer lines up with the watches: the next run looks again.
    looked_ = false;
    return;
  }
}

void HostWatches::drop(const JModuleObj& module) {
  // Backwards, because remove erases at i and shifts only the entries after it, already visited.
  for (std::size_t i = watches_.size(); i-- > 0;) {
    if (watches_[i].module == &module) remove(module, watches_[i].number);
  }
}

// nextNumber_ keeps counting, so a number from before never names a later watch.
void HostWatches::clear() {
  for (const std::intptr_t handle : handles_) wait_->unwatch(handle);
  watches_.clear();
  handles_.clear();
  looked_ = false;
}

const HostWatches::Watch* HostWatches::find(int number) const {
  for (const Watch& watch : watches_) {
    if (watch.number == number) return &watch;
  }
  return nullptr;
}

void HostWatches::look(Clock::time_point deadline) {
  wait_->wait(handles_.data(), static_cast<int>(handles_.size()), ready_.get(), deadline);
  looked_ = true;
}

void HostWatches::sleepUntil(Clock::time_point deadline) { look(deadline); }

void HostWatches::wake() { wait_->wake(); }

}  // namespace jhost
