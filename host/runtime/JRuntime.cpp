#include "JRuntime.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "HostWaitTracker.h"
#include "JClassRegistry.h"
#include "JComponent.h"
#include "JException.h"

namespace {

struct LinkEntry {
  LinkEntry(JModuleObj* from, int fromPort, JModuleObj* to, int toPort)
      : link(from, fromPort, to, toPort) {}
  JLinkObj link;
  // Set on the host thread when the link leaves the graph; deliveries still holding the entry
  // are then dropped instead of reaching a module that may be gone.
  std::atomic<bool> removed{false};
};

using LinkList = std::vector<std::shared_ptr<LinkEntry>>;
// The links of one output, in the order they were made. Never changed once built: making or
// removing a link builds a new list, so a broadcast on a worker keeps the list it took without
// holding the graph lock while it calls into the module or waits for room.
using LinkSnapshot = std::shared_ptr<const LinkList>;

// One queued piece of work for the host thread: a delivery on a link, or a posted call. Small
// and cheap to move: the queue moves every item twice.
struct Item {
  std::shared_ptr<LinkEntry> link;  // null for a posted call
  JLinkPayload value;
  std::unique_ptr<std::function<void()>> call;
};

std::string endName(const std::string& module, int port) {
  return module + "." + std::to_string(port);
}

bool isStale(const Item& item) { return item.link && item.link->removed.load(); }

// Runs `call`, catching a JException* (deleted) or std::exception that escapes it; a failure is
// written to the debug channel as "<what> failed: <message>" and its message returned, "" when
// the call returned normally. The caller has entered the module's JDebugScope. A template, so
// that the hot paths (every broadcast and every delivery) build no std::function.
template <class Call>
std::string attempt(const char* what, Call&& call) {
  std::string failure;
  try {
    call();
    return failure;
  } catch (JException* e) {
    failure = e->message();
    delete e;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty()) failure = "(no message)";
  JComponent::debug(std::string(what) + " failed: " + failure);
  return failure;
}

// `attempt` as a call into `module` (see JRuntime::callModule).
template <class Call>
std::string guarded(JModuleObj& module, const char* what, Call&& call) {
  JDebugScope scope(module.name());
  return attempt(what, std::forward<Call>(call));
}

}  // namespace

// The queue. Other threads append to `queue` under queueMutex, one lock per broadcast target.
// The host thread takes everything queued at once into `batch` (one lock per batch, not per
// item) and runs the batch in order before it takes again, so the order of the queue is the
// order of delivery. The bound counts both: what is queued and what is left of the batch.
// The host thread's own pushes go straight to the end of the batch, without the lock, while
// `queue` is empty and no pusher waits: nothing queued is then ahead of them, so the order is
// the same as through `queue`.
struct JRuntime::Impl : HostWaitListener {
  explicit Impl(std::size_t bound) : bound(bound) {}

  bool isHostThreadNow() const override { return hostThread.load() == std::this_thread::get_id(); }

  void hostWaitBegins() override {
    {
      std::lock_guard<std::mutex> lock(queueMutex);
      ++hostWaiting;
    }
    notFull.notify_all();  // pushers waiting for room go on beyond the bound
  }

  void hostWaitEnds() override {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (hostWaiting > 0) --hostWaiting;
  }

  // Deliveries waiting for the host thread: queued, or taken and not yet run. queueMutex held.
  std::size_t pendingLocked() const { return queue.size() + batchLeft.load(std::memory_order_relaxed); }

  // Queues `item`. A thread other than the host thread waits for room when `mayWait`, except
  // while the host thread is blocked in JThread::waitFor. False when the item was dropped.
  bool enqueue(Item&& item, bool mayWait) {
    std::unique_lock<std::mutex> lock(queueMutex);
    if (mayWait && pendingLocked() >= bound) {
      waitingPushers.store(waitingPushers.load(std::memory_order_relaxed) + 1);
      notFull.wait(lock, [&] {
        return pendingLocked() < bound || hostWaiting > 0 || closing.load() || isStale(item);
      });
      waitingPushers.store(waitingPushers.load(std::memory_order_relaxed) - 1);
    }
    if (closing.load() || isStale(item)) {
      // The wake-up this pusher took was meant for room in the queue; pass it on.
      if (waitingPushers.load(std::memory_order_relaxed) > 0) notFull.notify_one();
      return false;
    }
    queue.push_back(std::move(item));
    queued.store(queue.size());
    raisePeak(pendingLocked());
    // Signalled only when the host thread sleeps for work: a busy host needs no wake-up, and a
    // signal per delivery costs more than the delivery under a flood.
    const bool wake = hostSleeping;
    lock.unlock();
    if (wake) notEmpty.notify_one();
    return true;
  }

  // Host thread: queues `item`, which never waits. It goes to the end of the batch without the
  // lock when nothing is in `queue` (the queue's items would have to come first) and no pusher
  // waits for room (those are told when the batch is used up, which appending would put off).
  // A pusher that queues or starts to wait at the same time is not ordered with this push.
  bool enqueueOnHost(Item&& item) {
    if (queued.load() != 0 || waitingPushers.load() != 0) return enqueue(std::move(item), false);
    if (closing.load(std::memory_order_relaxed) || isStale(item)) return false;
    compactBatch();
    batch.push_back(std::move(item));
    const std::size_t left = batch.size() - batchAt;
    batchLeft.store(left, std::memory_order_relaxed);
    raisePeak(left);
    return true;
  }

  // Host thread, before appending to the batch: lets go of the slots already run, so that a
  // graph that keeps feeding itself on the host thread does not grow the batch without end.
  // At most as many items move as have been run since the last time: constant per delivery.
  void compactBatch() {
    constexpr std::size_t kRunSlotsKept = 256;
    if (batchAt == batch.size()) {
      batch.clear();
      batchAt = 0;
    } else if (batchAt >= kRunSlotsKept && batchAt * 2 >= batch.size()) {
      batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(batchAt));
      batchAt = 0;
    }
  }

  void raisePeak(std::size_t pending) {
    std::size_t seen = peak.load(std::memory_order_relaxed);
    while (pending > seen && !peak.compare_exchange_weak(seen, pending, std::memory_order_relaxed)) {
    }
  }

  // Host thread, once the batch is used up: takes everything queued as the next batch, waiting
  // until `deadline` at most for something to come. False when nothing came (or a stop was
  // requested while the queue was empty).
  bool refill(std::chrono::steady_clock::time_point deadline) {
    batch.clear();  // keeps its capacity: a flood reuses the same two buffers
    batchAt = 0;
    std::unique_lock<std::mutex> lock(queueMutex);
    batchLeft.store(0, std::memory_order_relaxed);
    // The batch just run made room; pushers are told once per batch, not once per item.
    if (waitingPushers.load(std::memory_order_relaxed) > 0) notFull.notify_all();
    // A deadline already past takes what is queued without waiting. It must not reach
    // wait_until: where the C++ library waits on the system clock (MinGW), converting a
    // deadline as far back as time_point::min() overflows into one that never comes.
    if (queue.empty() && !stop.load() && deadline > std::chrono::steady_clock::now()) {
      hostSleeping = true;
      notEmpty.wait_until(lock, deadline, [&] { return !queue.empty() || stop.load(); });
      hostSleeping = false;
    }
    if (queue.empty()) return false;
    batch.swap(queue);
    queued.store(0);
    batchLeft.store(batch.size(), std::memory_order_relaxed);
    return true;
  }

  // Host thread: moves the batch's next item into `item`; false when the batch is used up.
  bool next(Item* item) {
    if (batchAt >= batch.size()) return false;
    *item = std::move(batch[batchAt++]);
    batchLeft.store(batch.size() - batchAt, std::memory_order_relaxed);
    return true;
  }

  // Host thread: the next item, taking a new batch when this one is used up (waiting until
  // `deadline` at most); false when none came.
  bool take(Item* item, std::chrono::steady_clock::time_point deadline) {
    return next(item) || (refill(deadline) && next(item));
  }

  bool takeNow(Item* item) { return take(item, std::chrono::steady_clock::time_point::min()); }

  // Host thread, leaving a delivery loop: the items run since the batch was taken made room
  // that pushers have not been told of (they are told once per batch); tell them now, or a
  // worker stays blocked while the host does something else.
  void announceRoom() {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (waitingPushers.load(std::memory_order_relaxed) > 0 && pendingLocked() < bound) {
      notFull.notify_all();
    }
  }

  // Host thread: drops the queued deliveries of links that have left the graph, and those left
  // in the batch being run (a delivery's engine may have removed a link).
  void purge() {
    std::vector<Item> dropped;  // released outside the lock: blocks may be large
    auto dropStale = [&](std::vector<Item>& items, std::size_t from) {
      auto first = items.begin() + static_cast<std::ptrdiff_t>(from);
      auto stale = std::stable_partition(first, items.end(),
                                         [](const Item& item) { return !isStale(item); });
      std::move(stale, items.end(), std::back_inserter(dropped));
      items.erase(stale, items.end());
    };
    {
      std::lock_guard<std::mutex> lock(queueMutex);
      dropStale(queue, 0);
      queued.store(queue.size());
      dropStale(batch, batchAt);
      batchLeft.store(batch.size() - batchAt, std::memory_order_relaxed);
    }
    notFull.notify_all();
  }

  // Runs one item on the host thread; true when something was delivered or called.
  bool run(Item& item) {
    if (item.call) {
      try {
        (*item.call)();
      } catch (JException* e) {
        JComponent::debug(std::string("posted call failed: ") + e->message());
        delete e;
      } catch (const std::exception& e) {
        JComponent::debug(std::string("posted call failed: ") + e.what());
      }
      return true;
    }
    if (!item.link || item.link->removed.load()) return false;
    JLinkObj& link = item.link->link;
    JModuleObj& to = *link.to;
    // Delivered even when the destination has since lowered its input count: the link still
    // stands, the value was captured, and nothing queued is lost. A module that resizes its
    // ports checks the port itself.
    if (item.value.isBlock()) {
      const JBlock block = JBlock::adopt(std::move(item.value.bytes));
      link.setDelivered(0, &block);
      guarded(to, "engine", [&] { to.engine(link.toPort, link); });
    } else {
      link.setDelivered(item.value.integer, nullptr);
      guarded(to, "engine", [&] { to.engine(link.toPort, link); });
    }
    link.setDelivered(nullptr);
    if (JRuntimeObserver* o = observer.load(std::memory_order_acquire)) o->delivered(link);
    // Only the host thread counts, so a plain store does (no locked increment per delivery).
    delivered.store(delivered.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
  }

  // The links of output `port` of `module`; null when it has none. The host thread reads the
  // index without the graph lock: the graph changes only on the host thread.
  LinkSnapshot outputLinks(const JModuleObj& module, int port, bool onHost) const {
    std::unique_lock<std::mutex> lock(graphMutex, std::defer_lock);
    if (!onHost) lock.lock();
    auto it = outputs.find(&module);
    if (it == outputs.end() || static_cast<std::size_t>(port) >= it->second.size()) return nullptr;
    return it->second[static_cast<std::size_t>(port)];
  }

  // Builds the output index of `source` again from `links`. graphMutex held, host thread.
  void reindexLocked(const JModuleObj* source) {
    std::vector<LinkList> ports;
    for (const auto& entry : links) {
      if (entry->link.from != source) continue;
      const auto port = static_cast<std::size_t>(entry->link.fromPort);
      if (ports.size() <= port) ports.resize(port + 1);
      ports[port].push_back(entry);
    }
    if (ports.empty()) {
      outputs.erase(source);
      return;
    }
    std::vector<LinkSnapshot> snapshots;
    snapshots.reserve(ports.size());
    for (auto& list : ports) {
      snapshots.push_back(list.empty() ? nullptr : std::make_shared<const LinkList>(std::move(list)));
    }
    outputs[source] = std::move(snapshots);
  }

  const std::size_t bound;
  std::atomic<std::thread::id> hostThread{std::this_thread::get_id()};

  mutable std::mutex graphMutex;
  std::vector<std::pair<std::string, std::unique_ptr<JModuleObj>>> modules;  // graphMutex
  std::vector<std::shared_ptr<LinkEntry>> links;                             // graphMutex
  // Each source module's links by output port. graphMutex; changed on the host thread only.
  std::unordered_map<const JModuleObj*, std::vector<LinkSnapshot>> outputs;

  mutable std::mutex queueMutex;
  std::condition_variable notEmpty;  // an item was queued, or a stop was requested
  std::condition_variable notFull;   // room, a host wait, a closing or a removed link
  std::vector<Item> queue;           // queueMutex
  int hostWaiting = 0;               // queueMutex
  bool hostSleeping = false;         // queueMutex: the host thread waits on notEmpty
  // Written under queueMutex; atomic so that the host thread may read them without it, to know
  // whether its push may skip the lock (enqueueOnHost).
  std::atomic<std::size_t> queued{0};   // queue.size()
  std::atomic<int> waitingPushers{0};
  std::atomic<bool> closing{false};
  // Written by pushers under queueMutex and by the host thread without it.
  std::atomic<std::size_t> peak{0};

  // The batch being run: touched by the host thread only (purge too runs there).
  std::vector<Item> batch;
  std::size_t batchAt = 0;  // the batch's next item
  // What is left of the batch, for the bound and the figures: written by the host thread,
  // read under queueMutex.
  std::atomic<std::size_t> batchLeft{0};

  std::atomic<std::uint64_t> delivered{0};
  std::atomic<bool> stop{false};

  std::mutex observerMutex;
  std::function<void(JModuleObj&, const JFRect&)> repaintObserver;  // observerMutex
  std::atomic<JRuntimeObserver*> observer{nullptr};
};

JRuntime::JRuntime(std::size_t queueBound)
    : impl_(std::make_unique<Impl>(std::max<std::size_t>(queueBound, 1))),
      queueBound_(std::max<std::size_t>(queueBound, 1)) {
  HostWaitTracker::instance().add(impl_.get());
}

JRuntime::~JRuntime() {
  {
    std::lock_guard<std::mutex> lock(impl_->queueMutex);
    impl_->closing.store(true);  // from now on pushes neither wait nor queue
  }
  impl_->notFull.notify_all();

  std::vector<std::shared_ptr<LinkEntry>> links;
  std::vector<std::pair<std::string, std::unique_ptr<JModuleObj>>> modules;
  {
    std::lock_guard<std::mutex> lock(impl_->graphMutex);
    for (auto& entry : impl_->links) entry->removed = true;
    links.swap(impl_->links);
    impl_->outputs.clear();
    modules.swap(impl_->modules);
  }
  impl_->purge();
  // Last added first, as a stack unwinds: a module added later may use an earlier one.
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
    JDebugScope scope(it->first);
    it->second.reset();
  }
  HostWaitTracker::instance().remove(impl_.get());
}

// --- the graph ---

JModuleObj& JRuntime::add(const std::string& name, std::unique_ptr<JModuleObj> module) {
  if (!module) throw JRuntimeError("add '" + name + "': no module");
  if (name.empty()) throw JRuntimeError("add: a module needs a name");
  if (name.find('.') != std::string::npos) {
    throw JRuntimeError("add '" + name + "': a module name may not contain '.'");
  }
  std::lock_guard<std::mutex> lock(impl_->graphMutex);
  for (const auto& entry : impl_->modules) {
    if (entry.first == name) throw JRuntimeError("add '" + name + "': the name is already used");
  }
  module->attachHost(this, name);
  impl_->modules.emplace_back(name, std::move(module));
  return *impl_->modules.back().second;
}

JModuleObj& JRuntime::create(const std::string& name, const std::string& className) {
  std::unique_ptr<JModuleObj> module = JClassRegistry::instance().makeModule(className);
  if (!module) throw JRuntimeError("create '" + name + "': no module class '" + className + "'");
  return add(name, std::move(module));
}

JModuleObj* JRuntime::find(const std::string& name) const {
  std::lock_guard<std::mutex> lock(impl_->graphMutex);
  for (const auto& entry : impl_->modules) {
    if (entry.first == name) return entry.second.get();
  }
  return nullptr;
}

std::vector<std::string> JRuntime::moduleNames() const {
  std::vector<std::string> names;
  std::lock_guard<std::mutex> lock(impl_->graphMutex);
  for (const auto& entry : impl_->modules) names.push_back(entry.first);
  return names;
}

void JRuntime::remove(const std::string& name) {
  std::unique_ptr<JModuleObj> module;
  {
    std::lock_guard<std::mutex> lock(impl_->graphMutex);
    auto it = std::find_if(impl_->modules.begin(), impl_->modules.end(),
                           [&](const auto& entry) { return entry.first == name; });
    if (it == impl_->modules.end()) throw JRuntimeError("remove: no module named '" + name + "'");
    JModuleObj* target = it->second.get();
    auto touches = [&](const std::shared_ptr<LinkEntry>& entry) {
      return entry->link.from == target || entry->link.to == target;
    };
    std::vector<const JModuleObj*> sources;
    for (auto& entry : impl_->links) {
      if (!touches(entry)) continue;
      entry->removed = true;
      sources.push_back(entry->link.from);
    }
    impl_->links.erase(std::remove_if(impl_->links.begin(), impl_->links.end(), touches),
                       impl_->links.end());
    impl_->outputs.erase(target);
    for (const JModuleObj* source : sources) {
      if (source != target) impl_->reindexLocked(source);
    }
    module = std::move(it->second);
    impl_->modules.erase(it);
  }
  impl_->purge();
  JDebugScope scope(name);
  module.reset();
}

void JRuntime::startupAll() {
  std::vector<JModuleObj*> modules;
  {
    std::lock_guard<std::mutex> lock(impl_->graphMutex);
    for (const auto& entry : impl_->modules) modules.push_back(entry.second.get());
  }
  for (JModuleObj* module : modules) callModule(*module, "startup", [&] { module->startup(); });
}

void JRuntime::startup(const std::string& name) {
  JModuleObj* module = find(name);
  if (module == nullptr) throw JRuntimeError("startup: no module named '" + name + "'");
  callModule(*module, "startup", [&] { module->startup(); });
}

// --- links ---

std::string JRuntime::linkRefusal(JModuleObj& from, int fromPort, JModuleObj& to, int toPort) {
  const int outputs = from.numOutputs;
  if (fromPort < 0 || fromPort >= outputs) {
    return "'" + from.name() + "' has no output " + std::to_string(fromPort) + " (it has " +
           std::to_string(outputs) + ")";
  }
  const int inputs = to.numInputs;
  if (toPort < 0 || toPort >= inputs) {
    return "'" + to.name() + "' has no input " + std::to_string(toPort) + " (it has " +
           std::to_string(inputs) + ")";
  }
  int outType = 0;
  int inType = 0;
  std::string failure = callModule(from, "outputType", [&] { outType = from.outputType(fromPort); });
  if (!failure.empty()) return "outputType of '" + from.name() + "' failed: " + failure;
  failure = callModule(to, "inputType", [&] { inType = to.inputType(toPort); });
  if (!failure.empty()) return "inputType of '" + to.name() + "' failed: " + failure;
  if (!JDataType::compatible(outType, inType)) {
    return "output " + std::to_string(fromPort) + " of '" + from.name() + "' carries " +
           JDataType::typeName(outType) + " but input " + std::to_string(toPort) + " of '" +
           to.name() + "' takes " + JDataType::typeName(inType);
  }
  unsigned char allowed = 0;
  failure = callModule(from, "outputAllowed", [&] { allowed = from.outputAllowed(fromPort); });
  if (!failure.empty()) return "outputAllowed of '" + from.name() + "' failed: " + failure;
  if (!allowed) {
    return "output " + std::to_string(fromPort) + " of '" + from.name() + "' takes no more links";
  }
  failure = callModule(to, "inputAllowed", [&] { allowed = to.inputAllowed(toPort); });
  if (!failure.empty()) return "inputAllowed of '" + to.name() + "' failed: " + failure;
  if (!allowed) {
    return "input " + std::to_string(toPort) + " of '" + to.name() + "' takes no more links";
  }
  return "";
}

JLinkObj& JRuntime::link(const std::string& from, int fromPort, const std::string& to,
                         int toPort) {
  const std::string what = "link " + endName(from, fromPort) + " -> " + endName(to, toPort) + ": ";
  JModuleObj* source = find(from);
  if (source == nullptr) throw JRuntimeError(what + "no module named '" + from + "'");
  JModuleObj* target = find(to);
  if (target == nullptr) throw JRuntimeError(what + "no module named '" + to + "'");
  {
    // Asked first: a second identical link would only deliver every value twice, and a port
    // that takes one link would otherwise report itself full, which hides the real mistake.
    std::lock_guard<std::mutex> lock(impl_->graphMutex);
    for (const auto& entry : impl_->links) {
      const JLinkObj& l = entry->link;
      if (l.from == source && l.fromPort == fromPort && l.to == target && l.toPort == toPort) {
        throw JRuntimeError(what + "these ports are already linked");
      }
    }
  }
  // The modules are asked without the graph lock: inputAllowed may ask for link counts.
  const std::string refusal = linkRefusal(*source, fromPort, *target, toPort);
  if (!refusal.empty()) throw JRuntimeError(what + refusal);

  std::lock_guard<std::mutex> lock(impl_->graphMutex);
  impl_->links.push_back(std::make_shared<LinkEntry>(source, fromPort, target, toPort));
  impl_->reindexLocked(source);
  return impl_->links.back()->link;
}

int JRuntime::resolvePort(JModuleObj& module, bool input, const std::string& spec) {
  const int count = input ? module.numInputs : module.numOutputs;
  const bool isNumber = !spec.empty() && spec.size() <= 9 &&
                        std::all_of(spec.begin(), spec.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (isNumber) {
    const int port = std::stoi(spec);
    return port < count ? port : -1;
  }
  int found = -1;
  for (int port = 0; port < count && found < 0; ++port) {
    JString tag;
    callModule(module, input ? "inputTag" : "outputTag",
               [&] { tag = input ? module.inputTag(port) : module.outputTag(port); });
    if (tag.str() == spec) found = port;
  }
  return found;
}

JLinkObj& JRuntime::link(const std::string& fromSpec, const std::string& toSpec) {
  struct End {
    std::string module;
    std::string port;
  };
  auto split = [&](const std::string& spec) {
    const std::size_t dot = spec.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == spec.size()) {
      throw JRuntimeError("link " + fromSpec + " -> " + toSpec + ": '" + spec +
                          "' is not of the form name.port");
    }
    return End{spec.substr(0, dot), spec.substr(dot + 1)};
  };
  const End from = split(fromSpec);
  const End to = split(toSpec);
  const std::string what = "link " + fromSpec + " -> " + toSpec + ": ";
  JModuleObj* source = find(from.module);
  if (source == nullptr) throw JRuntimeError(what + "no module named '" + from.module + "'");
  JModuleObj* target = find(to.module);
  if (target == nullptr) throw JRuntimeError(what + "no module named '" + to.module + "'");
  const int fromPort = resolvePort(*source, false, from.port);
  if (fromPort < 0) {
    throw JRuntimeError(what + "'" + from.module + "' has no output '" + from.port + "'");
  }
  const int toPort = resolvePort(*target, true, to.port);
  if (toPort < 0) throw JRuntimeError(what + "'" + to.module + "' has no input '" + to.port + "'");
  return link(from.module, fromPort, to.module, toPort);
}

void JRuntime::unlink(const JLinkObj& link) {
  {
    std::lock_guard<std::mutex> lock(impl_->graphMutex);
    auto it = std::find_if(impl_->links.begin(), impl_->links.end(),
                           [&](const auto& entry) { return &entry->link == &link; });
    if (it == impl_->links.end()) throw JRuntimeError("unlink: not a link of this graph");
    (*it)->removed = true;
    const JModuleObj* source = (*it)->link.from;
    impl_->links.erase(it);
    impl_->reindexLocked(source);
  }
  impl_->purge();
}

std::vector<const JLinkObj*> JRuntime::links() const {
  std::vector<const JLinkObj*> result;
  std::lock_guard<std::mutex> lock(impl_->graphMutex);
  for (const auto& entry : impl_->links) result.push_back(&entry->link);
  return result;
}

// --- the host thread ---

bool JRuntime::isHostThread() const { return impl_->isHostThreadNow(); }

void JRuntime::adoptHostThread() { impl_->hostThread = std::this_thread::get_id(); }

std::size_t JRuntime::runPending() {
  std::size_t count = 0;
  for (;;) {
    Item item;  // a delivered block is let go as soon as its delivery ends
    if (!impl_->takeNow(&item)) break;
    if (impl_->run(item)) ++count;
  }
  return count;
}

namespace {

// A pending stop request, consumed. Read first, so that a flood pays no locked exchange per
// delivery.
bool consumeStop(std::atomic<bool>& stop) { return stop.load(std::memory_order_relaxed) && stop.exchange(false); }

}  // namespace

// Announces the room left by a delivery loop however it ends.
class JRuntime::RoomOnExit {
 public:
  explicit RoomOnExit(Impl& impl) : impl_(impl) {}
  ~RoomOnExit() { impl_.announceRoom(); }
  RoomOnExit(const RoomOnExit&) = delete;
  RoomOnExit& operator=(const RoomOnExit&) = delete;

 private:
  Impl& impl_;
};

namespace {

}  // namespace

bool JRuntime::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  // The clock is read at least every this many deliveries under a flood, and whenever the
  // queue runs dry.
  constexpr int kDeliveriesPerClockRead = 64;
  int sinceClockRead = 0;
  const RoomOnExit room(*impl_);
  for (;;) {
    if (done()) return true;
    if (consumeStop(impl_->stop)) return false;
    Item item;
    if (impl_->next(&item)) {
      impl_->run(item);
      if (++sinceClockRead < kDeliveriesPerClockRead) continue;
    }
    sinceClockRead = 0;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    if (item.link || item.call) continue;  // just ran one: the batch may hold more
    // Wake at least every 10 ms so that a condition changed by another thread is seen.
    if (impl_->take(&item, std::min(deadline, now + std::chrono::milliseconds(10)))) {
      impl_->run(item);
    }
  }
}

void JRuntime::runFor(std::chrono::milliseconds duration) {
  runUntil([] { return false; }, duration);
}

void JRuntime::run() {
  const RoomOnExit room(*impl_);
  while (!consumeStop(impl_->stop)) {
    Item item;
    if (impl_->take(&item, std::chrono::steady_clock::now() + std::chrono::milliseconds(100))) {
      impl_->run(item);
    }
  }
}

void JRuntime::requestStop() {
  {
    // Taken so that a host thread between its check and its wait cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(impl_->queueMutex);
    impl_->stop = true;
  }
  impl_->notEmpty.notify_all();
}

bool JRuntime::stopRequested() const { return impl_->stop.load(); }

void JRuntime::post(std::function<void()> call) {
  if (!call) return;
  Item item;
  item.call = std::make_unique<std::function<void()>>(std::move(call));
  if (isHostThread()) {
    impl_->enqueueOnHost(std::move(item));
  } else {
    impl_->enqueue(std::move(item), true);
  }
}

// --- figures ---

std::uint64_t JRuntime::deliveredCount() const { return impl_->delivered.load(); }

std::size_t JRuntime::queuedCount() const {
  std::lock_guard<std::mutex> lock(impl_->queueMutex);
  return impl_->pendingLocked();
}

std::size_t JRuntime::peakQueued() const {
  return impl_->peak.load(std::memory_order_relaxed);
}

void JRuntime::setRepaintObserver(std::function<void(JModuleObj&, const JFRect&)> observer) {
  std::lock_guard<std::mutex> lock(impl_->observerMutex);
  impl_->repaintObserver = std::move(observer);
}

void JRuntime::setObserver(JRuntimeObserver* observer) {
  impl_->observer.store(observer, std::memory_order_release);
}

// --- calls into modules ---

std::string JRuntime::callModule(JModuleObj& module, const char* what,
                                 const std::function<void()>& call) {
  return guarded(module, what, call);
}

// --- JModuleHost ---

void JRuntime::broadcast(JModuleObj& module, int port) {
  if (port < 0 || port >= module.numOutputs) return;
  if (JRuntimeObserver* o = impl_->observer.load(std::memory_order_acquire)) o->broadcasted(module, port);
  const bool onHost = isHostThread();
  // A snapshot of the output's links: the graph lock is not held from here on, since access is
  // module code and the queue may make this thread wait for room.
  const LinkSnapshot targets = impl_->outputLinks(module, port, onHost);
  if (!targets) return;
  JDebugScope scope(module.name());  // one scope for every read of this broadcast
  for (const auto& entry : *targets) {
    Item item;
    bool captured = false;
    attempt("access", [&] {
      item.value = entry->link.capturePayload();
      captured = true;
    });
    if (!captured) continue;
    item.link = entry;
    if (onHost) {
      impl_->enqueueOnHost(std::move(item));
    } else {
      impl_->enqueue(std::move(item), true);
    }
  }
}

void JRuntime::repaint(JModuleObj& module, const JFRect& area) {
  std::function<void(JModuleObj&, const JFRect&)> observer;
  {
    std::lock_guard<std::mutex> lock(impl_->observerMutex);
    observer = impl_->repaintObserver;
  }
  if (observer) observer(module, area);
  if (JRuntimeObserver* o = impl_->observer.load(std::memory_order_acquire)) o->repainted(module, area);
}

int JRuntime::linkCount(const JModuleObj& module, bool input, int port) const {
  int count = 0;
  std::lock_guard<std::mutex> lock(impl_->graphMutex);
  for (const auto& entry : impl_->links) {
    const JLinkObj& l = entry->link;
    if (input ? (l.to == &module && l.toPort == port) : (l.from == &module && l.fromPort == port)) {
      ++count;
    }
  }
  return count;
}
