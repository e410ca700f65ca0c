// ModuleGraph: the modules of a graph by name, in the order they were added, and the links
// between their ports. Every look-up is a hash-map access and making a link touches only the
// two ports it joins, so building a graph of n modules and links takes time linear in n.
//
// It holds no thread of its own and calls no module except to ask whether a link may be made
// (refusal, resolvePort). Threads: every change and every call into a module is made on the
// owner's host thread. find, outputLinks and linkCount may also be called from other threads:
// they take the graph's lock, which the changes hold too. The host thread reads without it.
//
// Ownership. A link is held by a count (GraphLink): by the graph while it stands, by each list of
// an output's links that holds it, and by each delivery queued on it. Taking a link or a module
// out of the graph marks its links removed and lets the graph's own counts go; whatever still
// holds one (a queued delivery, a broadcast going through the list it took) keeps it valid, and
// the runtime drops a delivery whose link is marked removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "GraphLink.h"
#include "JModuleHost.h"
#include "JModuleObj.h"

namespace jhost {

class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The links of one output, in the order they were made. Never changed once built: making or
// removing a link builds a new list, so a broadcast keeps the list it took without holding the
// graph lock while it calls into the module or waits for room.
using LinkList = std::vector<std::shared_ptr<GraphLink>>;
using LinkSnapshot = std::shared_ptr<const LinkList>;

class ModuleGraph;

// Where a link stands in a graph's three orders: among all its links (the order a saved file
// lists them), among its output's links (the order values are delivered on them) and among its
// input's. kLast in any of them: after the rest. An editor that takes a link out and puts it
// back where it was keeps the graph as it was.
struct LinkPlace {
  static constexpr std::size_t kLast = static_cast<std::size_t>(-1);
  std::size_t order = kLast;
  std::size_t onOutput = kLast;
  std::size_t onInput = kLast;
};

// A module of the graph with its ports' links, reached from the module (JModuleObj's record of
// its host entry, set by the graph), and the figures the host's reports read.
struct ModuleEntry {
  ModuleEntry(const ModuleGraph* graph, std::string name, std::unique_ptr<JModuleObj> module)
      : graph(graph), name(std::move(name)), module(std::move(module)) {}

  const ModuleGraph* const graph;
  std::string name;
  std::unique_ptr<JModuleObj> module;
  std::vector<LinkSnapshot> outputs;  // by port; null for a port without links
  std::vector<LinkList> inputs;       // by port

  // Broadcasts of the module's outputs, linked or not (any thread), and deliveries to its
  // inputs (host thread), since it joined the graph. Counted with plain stores, no locked
  // increment: a module broadcasts from one thread at a time as a rule, and a count lost when
  // two threads race is only a figure of the reports.
  std::atomic<std::uint64_t> valuesOut{0};
  std::atomic<std::uint64_t> valuesIn{0};
  // Deliveries by input port; host thread only.
  std::vector<std::uint64_t> inputDeliveries;
  // Host thread: the runtime is making a call into the module's engine, or a timed or idle call
  // of it, so the module may not be removed now.
  bool inCall = false;

  static void count(std::atomic<std::uint64_t>& figure) {
    figure.store(figure.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  // Host thread: a value reached input `port`.
  void countDelivery(int port) {
    count(valuesIn);
    const auto index = static_cast<std::size_t>(port);
    if (index >= inputDeliveries.size()) inputDeliveries.resize(index + 1);
    ++inputDeliveries[index];
  }
};

class ModuleGraph {
 public:
  ModuleGraph() = default;
  ModuleGraph(const ModuleGraph&) = delete;
  ModuleGraph& operator=(const ModuleGraph&) = delete;
  // Modules still held are destroyed in no particular scope: owners take them first (takeAll).
  ~ModuleGraph();

  // --- modules ---
  // Takes `module` under `name` and attaches it to `host`, at `position` in the order of the
  // modules (kLast, or beyond the end: after the rest); throws RuntimeError for no module, an
  // empty name, one holding '.', or one already used.
  static constexpr std::size_t kLast = LinkPlace::kLast;
  JModuleObj& add(const std::string& name, std::unique_ptr<JModuleObj> module, JModuleHost* host,
                  std::size_t position = kLast);
  // Where the module `name` stands in the order of the modules; kLast when there is none.
  std::size_t positionOf(const std::string& name) const;
  // Any thread. Null when there is none.
  JModuleObj* find(const std::string& name) const;
  std::vector<std::string> moduleNames() const;
  std::vector<JModuleObj*> modules() const;
  std::size_t moduleCount() const { return modules_.size(); }
  // Unlinks the module (its links are marked removed) and hands it back; null when there is
  // none.
  std::unique_ptr<JModuleObj> remove(const std::string& name);
  // Gives the module `name` the name `to`, keeping its links, its place in the order and its
  // figures. Throws RuntimeError when there is no such module, or `to` is empty, holds '.' or
  // is used.
  void rename(const std::string& name, const std::string& to);
  // Marks every link removed and hands back every module, in the order they were added.
  std::vector<std::pair<std::string, std::unique_ptr<JModuleObj>>> takeAll();

  // --- links ---
  // Why a link from output `fromPort` of `from` to input `toPort` of `to` of this graph is
  // refused ("these ports are already linked", or linkRefusal's reason); "" when it may be
  // made. Asks the modules, without the lock: inputAllowed may ask for link counts.
  std::string refusal(JModuleObj& from, int fromPort, JModuleObj& to, int toPort) const;
  // Why such a link is refused by the ports themselves: a port that does not exist,
  // outputAllowed or inputAllowed false, types that cannot carry each other's value; naming
  // both ends. The modules need not belong to a graph.
  static std::string linkRefusal(JModuleObj& from, int fromPort, JModuleObj& to, int toPort);
  // Makes the link, unchecked (see refusal), at `place` in the graph's orders (each beyond the
  // end is the end). Both modules belong to this graph.
  JLinkObj& link(JModuleObj& from, int fromPort, JModuleObj& to, int toPort, const LinkPlace& place = {});
  // Where `link` stands now; every part kLast when it is not a link of this graph.
  LinkPlace placeOf(const JLinkObj& link) const;
  // Removes `link` (marked removed); false when it is not a link of this graph.
  bool unlink(const JLinkObj& link);
  // Links in the order they were made.
  std::vector<const JLinkObj*> links() const;
  std::size_t linkTotal() const { return links_.size(); }
  // Any thread: the links of output `port` of `module`; null when it has none. `locked`: take
  // the lock (callers other than the host thread).
  LinkSnapshot outputLinks(const JModuleObj& module, int port, bool locked) const;
  // Host thread: the entry of `module`; null when it is not in this graph.
  ModuleEntry* hostEntryOf(const JModuleObj& module) const {
    ModuleEntry* entry = module.hostEntry_;
    return entry != nullptr && entry->graph == this ? entry : nullptr;
  }
  // Host thread: the links of output `port` of `entry`'s module as they are now, without the
  // lock (only this thread changes them); null, or a null list, when the output has none.
  // The list stays valid until the graph next changes: a caller that runs module code meanwhile
  // copies what it needs first.
  static const LinkSnapshot* hostOutputLinks(const ModuleEntry& entry, int port) {
    const auto index = static_cast<std::size_t>(port);
    return index < entry.outputs.size() ? &entry.outputs[index] : nullptr;
  }
  // Any thread but the host's: outputLinks under the lock, the broadcast counted in the
  // module's figures; null when the module is not in the graph or the output has no links.
  LinkSnapshot broadcastLinks(const JModuleObj& module, int port);
  // Any thread: the module's figures (ModuleEntry); zeros when it is not in the graph.
  struct Figures {
    std::uint64_t valuesIn = 0;
    std::uint64_t valuesOut = 0;
  };
  Figures figures(const JModuleObj& module) const;
  // Host thread: deliveries to input `port` of `module` since it joined the graph.
  std::uint64_t inputDeliveries(const JModuleObj& module, int port) const;
  // Any thread: how many links the port has.
  int linkCount(const JModuleObj& module, bool input, int port) const;

  // --- "name.port" ---
  // One end of a link as text: the module's name and the port (a number or a tag).
  struct EndSpec {
    std::string module;
    std::string port;
  };
  // False unless `spec` is "name.port" with neither part empty (the name is up to the first dot).
  static bool splitEnd(const std::string& spec, EndSpec* end);
  // The port number of `spec` (a number or a tag) on `module`; -1 when there is none.
  static int resolvePort(JModuleObj& module, bool input, const std::string& spec);

 private:
  using Node = ModuleEntry;
  using NodeList = std::list<Node>;

  Node* nodeOf(const JModuleObj* module) const;
  // Replaces the snapshot of output `port` of `node` by `links`. mutex_ held, host thread.
  void setOutput(Node& node, int port, LinkList links);
  // Takes `entry` out of its two ports and of the list of links. mutex_ held.
  void detachLocked(const std::shared_ptr<GraphLink>& entry);

  mutable std::mutex mutex_;
  NodeList modules_;                                            // guarded by mutex_
  std::unordered_map<std::string, NodeList::iterator> byName_;  // guarded by mutex_
  std::unordered_map<const JModuleObj*, NodeList::iterator> byModule_;  // guarded by mutex_
  // Every link in the graph's order (as made, or put back where it was), and where to find it.
  using LinkOrder = std::list<std::shared_ptr<GraphLink>>;
  LinkOrder links_;                                                      // guarded by mutex_
  std::unordered_map<const JLinkObj*, LinkOrder::iterator> linkPlaces_;  // guarded by mutex_
};

}  // namespace jhost
