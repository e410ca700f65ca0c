// HostTimers: the calls modules asked the host thread to make at a time of their choosing
// (JModuleHost::callAt), kept in the order of their times, the calls asked for the next time the
// host has nothing to do (JModuleHost::callWhenIdle), and the ones being run.
//
// A module may leave the graph while calls are due: drop() takes out its calls whether they
// wait or are among those taken to run now, so that no call reaches a module that is gone.
//
// Threads: the host thread only, every member.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class JModuleObj;

namespace jhost {

class HostTimers {
 public:
  using Clock = std::chrono::steady_clock;

  void add(JModuleObj& module, Clock::time_point due, std::function<void()> call);
  void addIdle(JModuleObj& module, std::function<void()> call);
  // Drops every call of `module`, waiting or taken to run.
  void drop(const JModuleObj& module);
  void clear();

  bool empty() const { return waiting_.empty(); }
  bool idleWaiting() const { return !idle_.empty(); }
  // Timed and idle calls waiting.
  std::size_t size() const { return waiting_.size() + idle_.size(); }
  // The earliest time a call waits for; time_point::max() when none waits.
  Clock::time_point nextDue() const { return waiting_.empty() ? Clock::time_point::max() : waiting_.front().due; }

  // Runs the calls due by `now`, earliest first, each through `run(module, call)`. A call asked
  // for while these run waits for the next time, so a call that asks again at once cannot keep
  // the host thread here. Returns the number run. Not re-entered: from inside one of the calls
  // it runs nothing.
  template <class Run>
  std::size_t runDue(Clock::time_point now, Run&& run) {
    if (running_ || waiting_.empty() || waiting_.front().due > now) return 0;
    takeDue(now);
    return runTaken(run);
  }
  // Runs the idle calls, in the order they were asked for, as runDue does; one asked for while
  // they run waits for the next time.
  template <class Run>
  std::size_t runIdle(Run&& run) {
    if (running_ || idle_.empty()) return 0;
    taken_.swap(idle_);
    return runTaken(run);
  }

 private:
  struct Entry {
    Clock::time_point due;
    std::uint64_t order;
    JModuleObj* module;
    std::function<void()> call;
  };
  // Heap order: the earliest time on top, equal times by the order they were asked for.
  static bool later(const Entry& a, const Entry& b) {
    return a.due != b.due ? a.due > b.due : a.order > b.order;
  }
  void takeDue(Clock::time_point now);
  template <class Run>
  std::size_t runTaken(Run& run) {
    running_ = true;
    std::size_t ran = 0;
    for (std::size_t i = 0; i < taken_.size(); ++i) {
      if (!taken_[i].call) continue;  // its module left meanwhile
      // Moved out first: the call may ask for calls, or drop its module's.
      const std::function<void()> call = std::move(taken_[i].call);
      JModuleObj* module = taken_[i].module;
      taken_[i].call = nullptr;
      run(*module, call);
      ++ran;
    }
    taken_.clear();
    running_ = false;
    return ran;
  }

  std::vector<Entry> waiting_;  // a heap under later()
  std::vector<Entry> idle_;     // in the order asked for
  std::vector<Entry> taken_;    // being run by runDue or runIdle
  std::uint64_t nextOrder_ = 0;
  bool running_ = false;
};

}  // namespace jhost
