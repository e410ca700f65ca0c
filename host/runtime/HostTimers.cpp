/*
 * Timed calls wait in a heap with the earliest due in front, idle calls in a separate list;
 * takeDue moves due ones to taken_, where drop and clear can still cancel them.
 */
#include "HostTimers.h"

#include <algorithm>
#include <utility>

namespace jhost {

void HostTimers::add(JModuleObj& module, Clock::time_point due, std::function<void()> call) {
  waiting_.push_back(Entry{due, nextOrder_++, &module, std::move(call)});
  std::push_heap(waiting_.begin(), waiting_.end(), later);
}

void HostTimers::addIdle(JModuleObj& module, std::function<void()> call) {
  idle_.push_back(Entry{Clock::time_point::max(), nextOrder_++, &module, std::move(call)});
}

void HostTimers::drop(const JModuleObj& module) {
  std::erase_if(idle_, [&](const Entry& e) { return e.module == &module; });
  const auto before = waiting_.size();
  std::erase_if(waiting_, [&](const Entry& e) { return e.module == &module; });
  // Erasing can break the heap order takeDue relies on.
  if (waiting_.size() != before) std::make_heap(waiting_.begin(), waiting_.end(), later);
  // Emptied in place, so taken_ keeps its size and positions; invoking an emptied call would throw
  // std::bad_function_call.
  for (Entry& e : taken_) {
    if (e.module == &module) e.call = nullptr;
  }
}

void HostTimers::clear() {
  waiting_.clear();
  idle_.clear();
  for (Entry& e : taken_) e.call = nullptr;
}

void HostTimers::takeDue(Clock::time_point now) {
  // An entry due exactly at now is taken too.
  while (!waiting_.empty() && waiting_.front().due <= now) {
    std::pop_heap(waiting_.begin(), waiting_.end(), later);
    taken_.push_back(std::move(waiting_.back()));
    waiting_.pop_back();
  }
}

}  // namespace jhost
