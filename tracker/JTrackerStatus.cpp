// What the tracker module tells the host of itself (JModuleStatus): how many records it decoded
// and how many lines it rejected. It has no states to show, and does nothing without replies
// on its data input.
#include "JTrackerObj.h"

std::string JTrackerObj::statusText() { return ""; }

std::vector<JModuleStatus::Counter> JTrackerObj::statusCounters() {
  return {{"records", recordsDecoded.load(std::memory_order_relaxed), true},
          {"rejected lines", linesRejected.load(std::memory_order_relaxed), false}};
}

std::vector<int> JTrackerObj::neededInputs() { return {0}; }
