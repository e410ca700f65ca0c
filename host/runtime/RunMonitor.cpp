/*
 * Reports what each watched module received and sent since its watch began, by subtracting the
 * baseline taken in watchedOf() from the runtime's present figures. watched_ and order_ run in
 * parallel, entry for entry, with index_ as the hashed way in; watch() and forget() change all
 * three together under mutex_. Broadcasts and repaints of modules outside these tables are
 * dropped, the others passed on.
 */
#include "RunMonitor.h"

#include "JLinkObj.h"

namespace jhost {

RunMonitor::RunMonitor(Runtime& runtime) : runtime_(runtime) {
  setWatchesData(false);  // until broadcasts are passed on
  for (const std::string& name : runtime.moduleNames()) {
    JModuleObj* module = runtime.find(name);
    if (module == nullptr) continue;
    // index_ can hold plain pointers because each Watched is allocated on its own and stays put
    // when watched_ grows or closes a gap.
    index_[module] = watched_.emplace_back(watchedOf(*module, name)).get();
    order_.push_back(module);
  }
}

std::unique_ptr<RunMonitor::Watched> RunMonitor::watchedOf(JModuleObj& module, const std::string& name) const {
  auto watched = std::make_unique<Watched>();
  watched->module = &module;
  watched->name = name;
  if (JModuleStatus* status = statusOf(module)) {
    Runtime::callModule(module, "neededInputs", [&] { watched->needed = status->neededInputs(); });
  }
  // neededAt matches needed index for index; neverReceived() relies on that.
  for (int port : watched->needed) watched->neededAt.push_back(runtime_.inputDeliveries(module, port));
  watched->at = runtime_.figures(module);
  return watched;
}

void RunMonitor::watch(JModuleObj& module) {
  // Made before the lock is taken: watchedOf() runs module code, and a repaint or broadcast from
  // it would come back to watching(), which locks the same mutex.
  std::unique_ptr<Watched> watched = watchedOf(module, module.name());
  std::lock_guard<std::mutex> lock(mutex_);
  if (findLocked(&module) != nullptr) return;
  index_[&module] = watched.get();
  order_.push_back(&module);
  watched_.push_back(std::move(watched));
}

void RunMonitor::forget(const JModuleObj* module) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < order_.size(); ++i) {
    // The pointer is only compared, never followed, since the module is already destroyed.
    if (order_[i] != module) continue;
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(i));
    watched_.erase(watched_.begin() + static_cast<std::ptrdiff_t>(i));
    index_.erase(module);
    return;
  }
}

void RunMonitor::addRepaintListener(ModuleListener listener) { repaintListeners_.push_back(std::move(listener)); }

void RunMonitor::forwardBroadcasts(RuntimeObserver* to) {
  // Watching is turned off before the pointer is cleared, and turned on only once the new pointer
  // is in place.
  if (to == nullptr) setWatchesData(false);
  broadcastsTo_.store(to, std::memory_order_release);
  if (to != nullptr) setWatchesData(true);
}

bool RunMonitor::watching(const JModuleObj* module) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(module) != nullptr;
}

RunMonitor::Watched* RunMonitor::findLocked(const JModuleObj* module) const {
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
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Counts> all;
  all.reserve(watched_.size());
  for (const auto& w : watched_) {
    // A module removed since has no figures any more, and counts nothing.
    const Runtime::ModuleFigures now = runtime_.figures(*w->module);
    // A baseline of 10 and a present 25 give 15; a present 0 gives 0 instead of wrapping round as
    // an unsigned difference would.
    const auto since = [](std::uint64_t value, std::uint64_t at) { return value >= at ? value - at : 0; };
    all.push_back({w->name, since(now.valuesIn, w->at.valuesIn), since(now.valuesOut, w->at.valuesOut)});
  }
  return all;
}

std::vector<JModuleObj*> RunMonitor::modules() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<JModuleObj*> all;
  for (const auto& w : watched_) all.push_back(w->module);
  return all;
}

// Reads watched_ without the lock, which works because only the host thread changes it; holding
// the lock while inputTag runs could block a module that repaints there.
std::vector<RunMonitor::Silent> RunMonitor::neverReceived() const {
  std::vector<Silent> silent;
  for (const auto& w : watched_) {
    for (std::size_t i = 0; i < w->needed.size(); ++i) {
      // Compared with the baseline, not with zero: a port at 3 deliveries when its watch began and
      // still at 3 is silent.
      if (runtime_.inputDeliveries(*w->module, w->needed[i]) != w->neededAt[i]) continue;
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
  if (!watching(&module)) return;
  // Loaded once, so the pointer tested is the one called even if forwardBroadcasts() changes it in
  // between.
  if (RuntimeObserver* to = broadcastsTo_.load(std::memory_order_acquire)) to->broadcasted(module, port);
}

void RunMonitor::repainted(JModuleObj& module, const JFRect&) {
  if (!watching(&module)) return;
  // watching() has released the lock by now, so a listener may itself call counts() or modules().
  for (const ModuleListener& listener : repaintListeners_) listener(module);
}

}  // namespace jhost
