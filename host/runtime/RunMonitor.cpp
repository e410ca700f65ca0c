#include "RunMonitor.h"

#include "JLinkObj.h"

namespace {

void increment(std::atomic<std::uint64_t>& count) { count.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

RunMonitor::RunMonitor(Runtime& runtime) : runtime_(runtime) {
  for (const std::string& name : runtime.moduleNames()) {
    JModuleObj* module = runtime.find(name);
    if (module == nullptr) continue;
    auto watched = std::make_unique<Watched>();
    watched->module = module;
    watched->name = name;
    if (JModuleStatus* status = statusOf(*module)) {
      Runtime::callModule(*module, "neededInputs", [&] { watched->needed = status->neededInputs(); });
    }
    watched->neededCounts = std::make_unique<std::atomic<std::uint64_t>[]>(watched->needed.size());
    for (std::size_t i = 0; i < watched->needed.size(); ++i) watched->neededCounts[i] = 0;
    index_[module] = watched.get();
    order_.push_back(module);
    watched_.push_back(std::move(watched));
  }
}

void RunMonitor::addRepaintListener(ModuleListener listener) { repaintListeners_.push_back(std::move(listener)); }

void RunMonitor::forwardBroadcasts(RuntimeObserver* to) { broadcastsTo_.store(to, std::memory_order_release); }

RunMonitor::Watched* RunMonitor::find(const JModuleObj* module) const {
  if (order_.size() <= kLinearLookup) {
    for (std::size_t i = 0; i < order_.size(); ++i) {
      if (order_[i] == module) return watched_[i].get();
    }
    return nullptr;
  }
  const auto it = index_.find(module);
  return it == index_.end() ? nullptr : it->second;
}

std::vector<RunMonitor::Counts> RunMonitor::counts() const {
  std::vector<Counts> all;
  all.reserve(watched_.size());
  for (const auto& w : watched_) {
    all.push_back({w->name, w->valuesIn.load(std::memory_order_relaxed), w->valuesOut.load(std::memory_order_relaxed)});
  }
  return all;
}

std::vector<JModuleObj*> RunMonitor::modules() const {
  std::vector<JModuleObj*> all;
  for (const auto& w : watched_) all.push_back(w->module);
  return all;
}

std::vector<RunMonitor::Silent> RunMonitor::neverReceived() const {
  std::vector<Silent> silent;
  for (const auto& w : watched_) {
    for (std::size_t i = 0; i < w->needed.size(); ++i) {
      if (w->neededCounts[i].load() != 0) continue;
      Silent s;
      s.module = w->name;
      s.port = w->needed[i];
      Runtime::callModule(*w->module, "inputTag", [&] { s.tag = w->module->inputTag(s.port).str(); });
      s.linked = runtime_.linkCount(*w->module, true, s.port) > 0;
      silent.push_back(std::move(s));
    }
  }
  return silent;
}

std::string RunMonitor::warningText(const Silent& s) {
  return "warning: " + s.module + " never received a value on input " + std::to_string(s.port) + " \"" +
         s.tag + "\": " + (s.linked ? "nothing arrived on its link; check the module that feeds it"
                                    : "link an output to it");
}

void RunMonitor::broadcasted(JModuleObj& module, int port) {
  Watched* w = find(&module);
  if (w == nullptr) return;
  // Counted without a locked increment: a module broadcasts from one thread at a time as a rule,
  // and a count lost when two threads race is only a figure of the reports.
  w->valuesOut.store(w->valuesOut.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (RuntimeObserver* to = broadcastsTo_.load(std::memory_order_acquire)) to->broadcasted(module, port);
}

void RunMonitor::delivered(const JLinkObj& link) {
  Watched* w = find(link.to);
  if (w == nullptr) return;
  // Only the host thread delivers, so a plain store does (no locked increment per delivery).
  w->valuesIn.store(w->valuesIn.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  for (std::size_t i = 0; i < w->needed.size(); ++i) {
    if (w->needed[i] == link.toPort) increment(w->neededCounts[i]);
  }
}

void RunMonitor::repainted(JModuleObj& module, const JFRect&) {
  if (find(&module) == nullptr) return;
  for (const ModuleListener& listener : repaintListeners_) listener(module);
}
