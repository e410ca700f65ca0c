#include "HostWaitTracker.h"

#include <algorithm>

#include "JThread.h"

namespace jhost {

namespace {

class Observer : public JThread::WaitObserver {
 public:
  explicit Observer(HostWaitTracker& tracker) : tracker_(tracker) {}
  void beforeWait(std::thread::id awaited) override { tracker_.beforeWait(awaited); }
  void afterWait() override { tracker_.afterWait(); }

 private:
  HostWaitTracker& tracker_;
};

// The listeners told at the start of each wait in progress on this thread (waits may nest), so
// that the end of the wait reaches exactly those, even if a runtime was built meanwhile.
thread_local std::vector<std::vector<HostWaitListener*>> waitsInProgress;

}  // namespace

HostWaitTracker& HostWaitTracker::instance() {
  // Never destroyed: threads may still end their waits while the process exits.
  static HostWaitTracker* tracker = [] {
    auto* t = new HostWaitTracker;
    JThread::setWaitObserver(new Observer(*t));
    return t;
  }();
  return *tracker;
}

void HostWaitTracker::add(HostWaitListener* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_.push_back(listener);
}

void HostWaitTracker::remove(HostWaitListener* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void HostWaitTracker::beforeWait(std::thread::id awaited) {
  std::vector<HostWaitListener*> told;
  std::lock_guard<std::mutex> lock(mutex_);
  for (HostWaitListener* listener : listeners_) {
    if (!listener->isHostThreadNow()) continue;
    listener->hostWaitBegins(awaited);
    told.push_back(listener);
  }
  waitsInProgress.push_back(std::move(told));
}

void HostWaitTracker::afterWait() {
  if (waitsInProgress.empty()) return;
  std::vector<HostWaitListener*> told = std::move(waitsInProgress.back());
  waitsInProgress.pop_back();
  std::lock_guard<std::mutex> lock(mutex_);
  for (HostWaitListener* listener : told) {
    // A runtime destroyed during the wait has left the list and is not called.
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
      listener->hostWaitEnds();
    }
  }
}

}  // namespace jhost
