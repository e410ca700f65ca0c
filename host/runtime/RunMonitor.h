// RunMonitor: watches a running graph for the host's own reports (status lines, the live view,
// the end-of-run warnings): each module's values in and out, the deliveries on the inputs a
// module says it needs (JModuleStatus::neededInputs), and its repaints and broadcasts passed on
// to listeners.
//
// It watches the modules the runtime holds when it is made, counting from then on; install it
// with runtime.setObserver(&monitor) and keep it alive until the runtime is destroyed. The
// counts are the runtime's own (Runtime::figures), so the monitor stays off the data path: it
// watches broadcasts only while it passes them on (forwardBroadcasts), and deliveries never.
//
// A graph that is edited while it runs tells the monitor of each module it adds (watch) and
// each it has destroyed (forget), on the host thread; the modules watched are then guarded by
// a lock, which every lookup takes.
//
// Threads: made on the host thread, listeners added before the graph runs. The observer calls
// come from any thread; counts() may be read from any thread; neverReceived(), watch() and
// forget() run on the host thread (they ask the modules).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "JModuleStatus.h"
#include "Runtime.h"
#include "RuntimeObserver.h"

namespace jhost {

class RunMonitor : public RuntimeObserver {
 public:
  struct Counts {
    std::string name;
    std::uint64_t valuesIn = 0;   // deliveries to the module's inputs
    std::uint64_t valuesOut = 0;  // broadcasts of its outputs, linked or not
  };
  // A needed input that nothing reached.
  struct Silent {
    std::string module;
    int port = 0;
    std::string tag;
    bool linked = false;
  };
  using ModuleListener = std::function<void(JModuleObj&)>;

  explicit RunMonitor(Runtime& runtime);
  RunMonitor(const RunMonitor&) = delete;
  RunMonitor& operator=(const RunMonitor&) = delete;

  // Called after each repaint request of a watched module, on the requesting thread.
  void addRepaintListener(ModuleListener listener);
  // Each broadcast of a watched module is passed on to `to` (null: to none), on the broadcasting
  // thread. Any thread; meant to be set only while someone wants them, since every broadcast of
  // the graph then pays for the call.
  void forwardBroadcasts(RuntimeObserver* to);

  // Starts watching `module`, which joined the graph, counting from now. Host thread.
  void watch(JModuleObj& module);
  // Stops watching the module that was at `module` (it has been destroyed). Host thread.
  void forget(const JModuleObj* module);

  // Every watched module's counts, in graph order.
  std::vector<Counts> counts() const;
  // The watched modules in graph order.
  std::vector<JModuleObj*> modules() const;
  // Each needed input of a watched module that has received nothing so far. Host thread.
  std::vector<Silent> neverReceived() const;
  // "warning: net never received a value on input 0 "enable(logical)": link an output to it"
  static std::string warningText(const Silent& silent);

  // --- RuntimeObserver ---
  void broadcasted(JModuleObj& module, int port) override;
  void repainted(JModuleObj& module, const JFRect& area) override;

 private:
  struct Watched {
    JModuleObj* module = nullptr;
    std::string name;
    std::vector<int> needed;               // needed input ports
    std::vector<std::uint64_t> neededAt;   // their deliveries when the monitor was made
    Runtime::ModuleFigures at;             // the module's figures when the monitor was made
  };
  // Linear over a few modules (a graph's usual size), hashed beyond: the lookup runs for every
  // broadcast and delivery. mutex_ held.
  Watched* findLocked(const JModuleObj* module) const;
  bool watching(const JModuleObj* module) const;
  std::unique_ptr<Watched> watchedOf(JModuleObj& module, const std::string& name) const;
  static constexpr std::size_t kLinearLookup = 16;

  Runtime& runtime_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Watched>> watched_;           // mutex_ (host thread reads without)
  std::vector<const JModuleObj*> order_;                    // mutex_
  std::unordered_map<const JModuleObj*, Watched*> index_;  // mutex_
  std::vector<ModuleListener> repaintListeners_;            // set before the run
  std::atomic<RuntimeObserver*> broadcastsTo_{nullptr};
};

}  // namespace jhost
