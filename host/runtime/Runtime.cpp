#include "Runtime.h"

#include <algorithm>
#include <utility>

#include "JClassRegistry.h"
#include "JComponent.h"
#include "JDebugScope.h"
#include "JModuleIntake.h"
#include "LinkDelivery.h"
#include "ModuleCall.h"
#include "ModuleNameScope.h"

namespace jhost {

namespace {

std::string endName(const std::string& module, int port) { return module + "." + std::to_string(port); }

// A pending stop request, consumed. Read first, so that a flood pays no locked exchange per
// delivery.
bool consumeStop(std::atomic<bool>& stop) { return stop.load(std::memory_order_relaxed) && stop.exchange(false); }

}  // namespace

Runtime::Runtime(std::size_t queueBound, std::size_t queueByteBound)
    : watches_(HostWatches::makeIfAvailable()), queue_(queueBound, queueByteBound) {
  queue_.sleepIn(watches_.get());
}

Runtime::~Runtime() {
  queue_.close();  // from now on pushes neither wait nor queue
  auto modules = graph_.takeAll();
  queue_.purge();
  timers_.clear();
  if (watches_) watches_->clear();
  // Last added first, as a stack unwinds: a module added later may use an earlier one.
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
    JDebugScope scope(it->first);
    it->second.reset();
  }
}

// --- the graph ---

JModuleObj& Runtime::add(const std::string& name, std::unique_ptr<JModuleObj> module, std::size_t position) {
  return graph_.add(name, std::move(module), this, position);
}

JModuleObj& Runtime::create(const std::string& name, const std::string& className) {
  std::unique_ptr<JModuleObj> module = JClassRegistry::instance().makeModule(className);
  if (!module) throw RuntimeError("create '" + name + "': no module class '" + className + "'");
  return add(name, std::move(module));
}

JModuleObj* Runtime::find(const std::string& name) const { return graph_.find(name); }

std::vector<std::string> Runtime::moduleNames() const { return graph_.moduleNames(); }

void Runtime::remove(const std::string& name) {
  const JModuleObj* found = graph_.find(name);
  ModuleEntry* entry = found != nullptr ? graph_.hostEntryOf(*found) : nullptr;
  if (entry != nullptr && entry->inCall) {
    throw RuntimeError("remove '" + name + "': the host is inside a call into it (its engine, or a timed or idle call)");
  }
  std::unique_ptr<JModuleObj> module = graph_.remove(name);
  if (!module) throw RuntimeError("remove: no module named '" + name + "'");
  queue_.purge();
  timers_.drop(*module);
  if (watches_) watches_->drop(*module);
  JDebugScope scope(name);
  module.reset();
}

void Runtime::startupAll() {
  for (JModuleObj* module : graph_.modules()) {
    if (!callModule(*module, "startup", [&] { module->startup(); }).empty()) ++failedStartups_;
  }
}

void Runtime::startup(const std::string& name) {
  JModuleObj* module = find(name);
  if (module == nullptr) throw RuntimeError("startup: no module named '" + name + "'");
  if (!callModule(*module, "startup", [&] { module->startup(); }).empty()) ++failedStartups_;
}

// --- links ---

std::string Runtime::linkRefusal(JModuleObj& from, int fromPort, JModuleObj& to, int toPort) {
  return ModuleGraph::linkRefusal(from, fromPort, to, toPort);
}

int Runtime::resolvePort(JModuleObj& module, bool input, const std::string& spec) {
  return ModuleGraph::resolvePort(module, input, spec);
}

JLinkObj& Runtime::link(const std::string& from, int fromPort, const std::string& to, int toPort,
                        const LinkPlace& place) {
  const std::string what = "link " + endName(from, fromPort) + " -> " + endName(to, toPort) + ": ";
  JModuleObj* source = find(from);
  if (source == nullptr) throw RuntimeError(what + "no module named '" + from + "'");
  JModuleObj* target = find(to);
  if (target == nullptr) throw RuntimeError(what + "no module named '" + to + "'");
  const std::string refusal = graph_.refusal(*source, fromPort, *target, toPort);
  if (!refusal.empty()) throw RuntimeError(what + refusal);
  return graph_.link(*source, fromPort, *target, toPort, place);
}

JLinkObj& Runtime::link(const std::string& fromSpec, const std::string& toSpec) {
  const std::string what = "link " + fromSpec + " -> " + toSpec + ": ";
  ModuleGraph::EndSpec from, to;
  for (const auto& [spec, end] : {std::pair{&fromSpec, &from}, std::pair{&toSpec, &to}}) {
    if (!ModuleGraph::splitEnd(*spec, end)) throw RuntimeError(what + "'" + *spec + "' is not of the form name.port");
  }
  JModuleObj* source = find(from.module);
  if (source == nullptr) throw RuntimeError(what + "no module named '" + from.module + "'");
  JModuleObj* target = find(to.module);
  if (target == nullptr) throw RuntimeError(what + "no module named '" + to.module + "'");
  const int fromPort = resolvePort(*source, false, from.port);
  if (fromPort < 0) throw RuntimeError(what + "'" + from.module + "' has no output '" + from.port + "'");
  const int toPort = resolvePort(*target, true, to.port);
  if (toPort < 0) throw RuntimeError(what + "'" + to.module + "' has no input '" + to.port + "'");
  return link(from.module, fromPort, to.module, toPort);
}

void Runtime::unlink(const JLinkObj& link) {
  if (!graph_.unlink(link)) throw RuntimeError("unlink: not a link of this graph");
  queue_.purge();
}

std::vector<const JLinkObj*> Runtime::links() const { return graph_.links(); }

// --- the host thread ---

bool Runtime::isHostThread() const { return queue_.isHostThreadNow(); }

void Runtime::adoptHostThread() { queue_.adoptHostThread(); }


// Inline in run, and run in the two loops: every delivery passes here.
[[gnu::always_inline]] inline void Runtime::deliver(GraphLink& entry, int integer, const std::shared_ptr<JBlockBytes>* bytes) {
  JLinkObj& link = entry.link;
  JModuleObj& to = *link.to;
  ModuleEntry& toEntry = *entry.toEntry;
  toEntry.inCall = true;
  {
    const ModuleNameScope scope(to.name());
    // Delivered even when the destination has since lowered its input count: the link still
    // stands, the value was captured, and nothing is lost. A module that resizes its ports
    // checks the port itself.
    LinkDelivery::begin(link, integer, bytes);
    guardedCall("engine", [&] { to.engine(link.toPort, link); });
    LinkDelivery::end(link);
  }
  toEntry.inCall = false;
  toEntry.countDelivery(link.toPort);
  if (RuntimeObserver* o = dataObserver()) o->delivered(link);
  // Only the host thread counts, so a plain store does (no locked increment per delivery).
  delivered_.store(delivered_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

[[gnu::always_inline]] inline bool Runtime::run(Delivery& item) {
  if (item.call) {
    attemptCall("posted call", *item.call);
    return true;
  }
  // The item holds its link: an engine that unlinks it, or removes its source, leaves it valid
  // until the delivery has ended.
  if (!item.link || item.link->removed.load()) return false;
  deliver(*item.link, item.value.integer, item.value.isBlock() ? &item.value.bytes : nullptr);
  return true;
}

std::size_t Runtime::runPending() {
  const std::uint64_t before = delivered_.load(std::memory_order_relaxed);
  std::size_t calls = 0;
  const auto now = std::chrono::steady_clock::time_point::min();
  // What is queued, then the timed calls due by then, what those queued, the idle calls and what
  // those queued; each call once (one that asks again at once waits for the next run).
  auto deliverAll = [&] {
    for (;;) {
      // One place that runs an item, so that the run is inlined into the loop.
      const bool ran = queue_.runNext([&](Delivery& item) {
        if (run(item) && item.call) ++calls;
      });
      if (!ran && !queue_.refill(now, stop_)) break;
    }
  };
  deliverAll();
  calls += runDueCalls();
  deliverAll();
  calls += runIdleCalls();
  deliverAll();
  return calls + static_cast<std::size_t>(delivered_.load(std::memory_order_relaxed) - before);
}

void Runtime::callInto(JModuleObj& module, const char* what, const std::function<void()>& call) {
  ModuleEntry* entry = graph_.hostEntryOf(module);
  const bool wasInCall = entry != nullptr && entry->inCall;
  if (entry != nullptr) entry->inCall = true;
  jhost::callModule(module, what, call);
  if (entry != nullptr) entry->inCall = wasInCall;
}

std::size_t Runtime::runDueCalls() {
  std::size_t ran = 0;
  if (watches_) {
    ran += watches_->runReady([this](JModuleObj& module, const std::function<void()>& call) {
      callInto(module, "watch", call);
    });
  }
  if (timers_.empty()) return ran;
  return ran + timers_.runDue(std::chrono::steady_clock::now(), [this](JModuleObj& module, const std::function<void()>& call) {
    callInto(module, "timed call", call);
  });
}

std::size_t Runtime::runIdleCalls() {
  if (!timers_.idleWaiting()) return 0;
  return timers_.runIdle([this](JModuleObj& module, const std::function<void()>& call) {
    callInto(module, "idle call", call);
  });
}

bool Runtime::idleNow(bool& idleRan) {
  if (idleRan || !timers_.idleWaiting()) return false;
  // A last look at the queue, without waiting: what came meanwhile comes first.
  if (queue_.refill(std::chrono::steady_clock::time_point::min(), stop_)) return true;
  idleInLoop_ = true;
  runIdleCalls();
  idleInLoop_ = false;
  idleRan = true;
  return true;
}

// However a delivery loop ends: the idle calls run (the host leaves its work), and the room it made is announced to waiting pushers (they are told once per batch
// otherwise, and a worker would stay blocked while the host does something else).
class Runtime::LoopExit {
 public:
  explicit LoopExit(Runtime& runtime) : runtime_(runtime) {}
  ~LoopExit() {
    runtime_.runIdleCalls();
    runtime_.queue_.announceRoom();
  }
  LoopExit(const LoopExit&) = delete;
  LoopExit& operator=(const LoopExit&) = delete;

 private:
  Runtime& runtime_;
};

bool Runtime::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return deliverUntil(&done, std::chrono::steady_clock::now() + timeout) == LoopEnd::condition;
}

void Runtime::runFor(std::chrono::milliseconds duration) {
  deliverUntil(nullptr, std::chrono::steady_clock::now() + duration);
}

std::size_t Runtime::drain(std::chrono::milliseconds bound) {
  // A module that answered for work before broadcasting it (the socket client acknowledges,
  // then hands on) takes nothing more in, and what it holds is waited for as the queue is.
  for (JModuleObj* module : graph_.modules()) {
    if (JModuleIntake* intake = intakeOf(*module)) callModule(*module, "stopIntake", [intake] { intake->stopIntake(); });
  }
  runUntil([this] { return queuedCount() == 0 && workInHand() == 0; }, bound);
  // In hand first: a piece broadcast between the two looks is counted twice rather than lost.
  const std::size_t inHand = workInHand();
  return inHand + queuedCount();
}

std::size_t Runtime::workInHand() const {
  std::size_t pieces = 0;
  for (JModuleObj* module : graph_.modules()) {
    if (JModuleIntake* intake = intakeOf(*module)) pieces += intake->workInHand();
  }
  return pieces;
}

void Runtime::run() {
  // A deadline far enough to be never, near enough for every clock's conversion.
  while (deliverUntil(nullptr, std::chrono::steady_clock::now() + std::chrono::hours(24)) == LoopEnd::deadline) {
  }
}

// The one delivery loop. The timed calls that are due run whenever the batch taken from the
// queue is used up, and the host thread waits no longer than the next one's time. What the calls
// queued (into the batch) is run next; then the queue is taken before calls run again, so that a
// call that keeps asking to come at once cannot hold up the other threads' deliveries. Out of
// work, the idle calls run before the wait, once per wait. The clock is read after every
// delivery, so a deadline is seen however long single deliveries take. With no condition to look
// at, the host thread sleeps until something is queued, a stop is requested, a timed call is due
// or the deadline comes: an idle graph costs no wake-ups. With one, it wakes at least every 10 ms
// to look, since another thread may change what the condition reads.
Runtime::LoopEnd Runtime::deliverUntil(const std::function<bool()>* done, std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  const LoopExit exit(*this);
  bool callsRan = false;  // since the queue was last taken
  bool idleRan = false;   // since the host last waited or delivered
  for (;;) {
    if (done != nullptr && (*done)()) return LoopEnd::condition;
    if (consumeStop(stop_)) return LoopEnd::stop;
    if (queue_.runNext([this](Delivery& item) { run(item); })) {
      idleRan = false;  // what it did may want the idle calls again
    } else if (!callsRan && runDueCalls() > 0) {
      callsRan = true;
    } else if (idleNow(idleRan)) {
      // Out of work: the idle calls ran, or something came meanwhile.
    } else {
      callsRan = false;
      idleRan = false;
      Clock::time_point wake = std::min(deadline, timers_.nextDue());
      if (done != nullptr) {
        const auto now = Clock::now();
        if (now >= deadline) return LoopEnd::deadline;
        queue_.refill(std::min(wake, now + std::chrono::milliseconds(10)), stop_);
        continue;
      }
      if (queue_.refill(wake, stop_)) continue;
    }
    if (Clock::now() >= deadline) return LoopEnd::deadline;
  }
}

bool Runtime::callAt(JModuleObj& module, std::chrono::steady_clock::time_point due, std::function<void()> call) {
  if (!call || !isHostThread()) return false;
  timers_.add(module, due, std::move(call));
  return true;
}

bool Runtime::callWhenIdle(JModuleObj& module, std::function<void()> call) {
  if (!call || !isHostThread()) return false;
  timers_.addIdle(module, std::move(call));
  return true;
}

void Runtime::cancelCalls(JModuleObj& module) {
  if (isHostThread()) timers_.drop(module);
}

int Runtime::watchReadable(JModuleObj& module, JReadyHandle handle, std::function<void()> ready) {
  if (!watches_ || !isHostThread() || graph_.hostEntryOf(module) == nullptr) return 0;
  return watches_->add(module, handle, std::move(ready));
}

void Runtime::unwatch(JModuleObj& module, int watch) {
  if (watches_ && isHostThread()) watches_->remove(module, watch);
}

std::size_t Runtime::watchCount() const { return watches_ ? watches_->size() : 0; }

std::size_t Runtime::timedCallCount() const { return timers_.size(); }

void Runtime::requestStop() {
  stop_ = true;
  queue_.wakeHost();
}

bool Runtime::stopRequested() const { return stop_.load(); }

void Runtime::post(std::function<void()> call) {
  if (!call) return;
  Delivery item;
  item.call = std::make_unique<std::function<void()>>(std::move(call));
  if (isHostThread()) {
    queue_.pushOnHost(std::move(item));
  } else {
    // Never waits for room: the host's tools post (a server thread's request, the view's
    // drawing), each with at most a few calls out at once, and one that waited on a full queue
    // while the host thread is not running its loop (a run that has ended) would wait for ever.
    queue_.push(std::move(item), false);
  }
}

// --- figures ---

Runtime::ModuleFigures Runtime::figures(const JModuleObj& module) const { return graph_.figures(module); }

std::uint64_t Runtime::inputDeliveries(const JModuleObj& module, int port) const {
  return graph_.inputDeliveries(module, port);
}

std::uint64_t Runtime::deliveredCount() const { return delivered_.load(); }

std::size_t Runtime::queuedCount() const { return queue_.pendingCount(); }

std::size_t Runtime::queuedBytes() const { return queue_.pendingBytes(); }

std::size_t Runtime::peakQueued() const { return queue_.peakCount(); }

void Runtime::setRepaintObserver(std::function<void(JModuleObj&, const JFRect&)> observer) {
  std::lock_guard<std::mutex> lock(observerMutex_);
  repaintObserver_ = std::move(observer);
}

void Runtime::setObserver(RuntimeObserver* observer) { observer_.store(observer, std::memory_order_release); }

// --- calls into modules ---

std::string Runtime::callModule(JModuleObj& module, const char* what, const std::function<void()>& call) {
  return jhost::callModule(module, what, call);
}

// --- JModuleHost ---

void Runtime::broadcast(JModuleObj& module, int port) {
  if (port < 0 || port >= module.numOutputs) return;
  if (RuntimeObserver* o = dataObserver()) o->broadcasted(module, port);
  if (!isHostThread()) {
    broadcastFromWorker(module, port);
    return;
  }
  // The host thread reads the output's links without the lock: only it changes the graph. Each
  // delivery takes its count of its link before the link's read (access, module code, which may
  // change the graph) runs; an output of several links is held as a whole for the loop, as it
  // stood when the broadcast began.
  ModuleEntry* from = graph_.hostEntryOf(module);
  if (from == nullptr) return;
  ModuleEntry::count(from->valuesOut);
  const LinkSnapshot* current = ModuleGraph::hostOutputLinks(*from, port);
  if (current == nullptr || !*current) return;
  LinkSnapshot held;
  const LinkList* targets = current->get();
  if (targets->size() > 1) {
    held = *current;
    targets = held.get();
  }
  const ModuleNameScope scope(module.name());  // one scope for every read of this broadcast
  for (const std::shared_ptr<GraphLink>& entry : *targets) {
    JLinkPayload value;
    if (!guardedCall("access", [&] { value = LinkDelivery::capture(entry->link); })) continue;
    queue_.pushOnHost(entry, std::move(value));
  }
}

void Runtime::broadcastFromWorker(JModuleObj& module, int port) {
  // A snapshot of the output's links: the graph lock is not held from here on, since access is
  // module code and the queue may make this thread wait for room.
  const LinkSnapshot targets = graph_.broadcastLinks(module, port);
  if (!targets) return;
  const ModuleNameScope scope(module.name());
  for (const std::shared_ptr<GraphLink>& entry : *targets) {
    Delivery item;
    if (!guardedCall("access", [&] { item.value = LinkDelivery::capture(entry->link); })) continue;
    item.link = entry;
    queue_.push(std::move(item));
  }
}

void Runtime::repaint(JModuleObj& module, const JFRect& area) {
  std::function<void(JModuleObj&, const JFRect&)> observer;
  {
    std::lock_guard<std::mutex> lock(observerMutex_);
    observer = repaintObserver_;
  }
  if (observer) observer(module, area);
  if (RuntimeObserver* o = observer_.load(std::memory_order_acquire)) o->repainted(module, area);
}

int Runtime::linkCount(const JModuleObj& module, bool input, int port) const {
  return graph_.linkCount(module, input, port);
}

}  // namespace jhost
