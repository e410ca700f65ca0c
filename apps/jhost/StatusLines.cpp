/*
 * Turns module state texts and value counters into lines for one writer. State lines are pushed: a
 * repaint, or the sweep in start(), asks the module for its text, which is written only when it
 * differs from the last one. Periodic lines are pulled by a timer thread that subtracts the totals
 * kept in previous_ from the current ones. Both paths meet in lastState_, where the timer finds
 * clients still connecting, and in write(), whose lock keeps lines whole.
 */
#include "StatusLines.h"

#include <cstdio>
#include <utility>

#include "Runtime.h"

namespace jhost {

namespace {

std::string rate(double perSecond) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", perSecond);
  return text;
}

// The state text of a module with the status extension; "" without one.
std::string stateOf(JModuleObj& module) {
  JModuleStatus* status = statusOf(module);
  if (status == nullptr) return "";
  std::string text;
  // If the call fails before the assignment, the text stays empty and stateMayHaveChanged writes
  // nothing.
  Runtime::callModule(module, "statusText", [&] { text = status->statusText(); });
  return text;
}

std::vector<JModuleStatus::Counter> countersOf(JModuleObj& module) {
  JModuleStatus* status = statusOf(module);
  std::vector<JModuleStatus::Counter> counters;
  if (status != nullptr) Runtime::callModule(module, "statusCounters", [&] { counters = status->statusCounters(); });
  return counters;
}

}  // namespace

StatusLines::StatusLines(RunMonitor& monitor, Writer writer, std::chrono::milliseconds period)
    : monitor_(monitor), writer_(std::move(writer)), period_(period) {
  monitor_.addRepaintListener([this](JModuleObj& module) { stateMayHaveChanged(module); });
  previous_.resize(monitor_.modules().size());
}

StatusLines::~StatusLines() { stop(); }

void StatusLines::start() {
  for (JModuleObj* module : monitor_.modules()) stateMayHaveChanged(*module);
  const std::vector<JModuleObj*> modules = monitor_.modules();
  // The present values become the baseline, so the first period reports the counters' growth since
  // start().
  for (std::size_t i = 0; i < modules.size(); ++i) previous_[i].counters = countersOf(*modules[i]);
  if (period_.count() > 0) timer_ = std::thread([this] { timerLoop(); });
}

void StatusLines::stop() {
  {
    // Set under the timer's lock, so that the wake cannot fall between the timer's check and its
    // sleep. The joinable test lets the destructor call stop() again after an explicit one.
    std::lock_guard<std::mutex> lock(timerMutex_);
    stopping_ = true;
  }
  timerWake_.notify_all();
  if (timer_.joinable()) timer_.join();
}

void StatusLines::stateMayHaveChanged(JModuleObj& module) {
  // The module is asked before stateMutex_ is taken, so its code does not run under that lock.
  const std::string text = stateOf(module);
  if (text.empty()) return;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    std::string& last = lastState_[&module];
    if (last == text) return;
    last = text;
    // A new text ends the count, so a client that falls back to connecting later can be told of
    // again.
    connectingPeriods_.erase(&module);
    // Written under the state lock, so that two quick changes come out in their order.
    write("jhost: " + module.name() + ": " + text);
  }
}

void StatusLines::write(const std::string& line) {
  std::lock_guard<std::mutex> lock(writeMutex_);
  writer_(line);
}

std::vector<std::string> StatusLines::periodLines(double seconds) {
  std::vector<std::string> lines;
  if (seconds <= 0) return lines;
  const std::vector<RunMonitor::Counts> counts = monitor_.counts();
  const std::vector<JModuleObj*> modules = monitor_.modules();
  for (std::size_t i = 0; i < counts.size() && i < previous_.size(); ++i) {
    Previous& before = previous_[i];
    const std::uint64_t in = counts[i].valuesIn - before.valuesIn;
    const std::uint64_t out = counts[i].valuesOut - before.valuesOut;
    const std::vector<JModuleStatus::Counter> counters = countersOf(*modules[i]);
    bool changed = in != 0 || out != 0;
    std::string own;
    for (std::size_t c = 0; c < counters.size(); ++c) {
      const JModuleStatus::Counter& counter = counters[c];
      // A counter the previous list did not have yet is measured from 0.
      const std::uint64_t earlier = c < before.counters.size() ? before.counters[c].value : 0;
      if (counter.value != earlier) changed = true;
      own += (own.empty() ? "; " : ", ") + counter.name + " ";
      // A per-second counter that went from 120 to 150 in 2 seconds shows 15.0/s; the others show
      // their running total.
      own += counter.perSecond ? rate((counter.value - earlier) / seconds) + "/s" : std::to_string(counter.value);
    }
    before.valuesIn = counts[i].valuesIn;
    before.valuesOut = counts[i].valuesOut;
    before.counters = counters;
    if (changed) {
      lines.push_back("jhost: " + counts[i].name + ": " + rate(in / seconds) + " in/s, " + rate(out / seconds) +
                      " out/s" + own);
    }
    const std::string hint = noPeerHint(*modules[i]);
    if (!hint.empty()) lines.push_back("jhost: " + counts[i].name + ": " + hint);
  }
  return lines;
}

std::string StatusLines::noPeerHint(const JModuleObj& module) {
  static const std::string connecting = "connecting to ";
  std::lock_guard<std::mutex> lock(stateMutex_);
  const auto state = lastState_.find(&module);
  // rfind from position 0 can match only at the start, so this tests for the prefix.
  if (state == lastState_.end() || state->second.rfind(connecting, 0) != 0) return "";
  // One whole period connecting, then told once until the state changes.
  if (++connectingPeriods_[&module] != 2) return "";
  return "no peer at " + state->second.substr(connecting.size()) + ": start jnetpeer or check the port";
}

void StatusLines::timerLoop() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point last = Clock::now();
  std::unique_lock<std::mutex> lock(timerMutex_);
  for (;;) {
    const Clock::time_point next = last + period_;
    timerWake_.wait_until(lock, next, [this] { return stopping_; });
    if (stopping_) return;
    const Clock::time_point now = Clock::now();
    if (now < next) continue;
    // Unlocked while the lines are made, so stop() can set the flag meanwhile; the next wait tests
    // it before sleeping and returns at once.
    lock.unlock();
    // The rates use the measured time and not the nominal period, so a late wake does not inflate
    // them.
    for (const std::string& line : periodLines(std::chrono::duration<double>(now - last).count())) write(line);
    last = now;
    lock.lock();
  }
}

}  // namespace jhost
