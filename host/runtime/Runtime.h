// Runtime: a running graph. It owns the modules and links, is the JModuleHost every module
// talks to, and runs the host thread's delivery loop.
//
// The host thread is the thread that built the runtime (or called adoptHostThread). Every call
// into a module is made on it: building, linking, startup, deliveries (engine), timed and idle
// calls, properties, persistence, drawing, destruction. Only broadcast, repaint, linkCount, post
// and requestStop may be called from other threads.
//
// One delivery rule. broadcast(module, port) may come from any thread. For each link on the
// output, in the order the links were made, the value is read at once through the module's
// access, on the calling thread, and captured (an integer, or a block that owns its bytes: a
// block lying over the module's memory is copied); one delivery (link, value) per link is
// queued. The host thread runs the deliveries first in, first out, calling each destination's
// engine, where link.access(data) hands over the captured value. So deliveries keep broadcast
// order across links as well as on each link, none is lost, and what a module sees depends on
// the graph and its inputs only, never on what happens to be queued. A broadcast made inside an
// engine is queued like any other and its deliveries run after that engine has returned: a cycle
// in the graph is a loop, not a recursion, and no engine is entered from within itself. Timed
// calls, idle calls, posted calls, startup and a test's own broadcasts follow the same rule.
//
// A broadcast on an output at or above the module's current output count is ignored; a delivery
// reaches its input even when the destination has lowered its input count since the link was
// made (the link still stands), and the module checks the port.
//
// Links owned. A queued delivery holds a count of its link (GraphLink.h). Unlinking or removing
// a module while deliveries wait needs no particular order of calls: the link stays valid until
// its last delivery is gone, and a delivery whose link has left the graph is dropped, never
// run. A module may not be removed while the host thread is inside a call into it (its engine, a
// timed or an idle call).
//
// Bounded memory, no deadlock. The deliveries wait in a DeliveryQueue bounded in count
// (`queueBound`) and in bytes (`queueByteBound`, 64 MiB unless told otherwise). A thread other
// than the host thread that finds it full waits until there is room, which slows a worker's
// socket reads and lets TCP push back on its peer. A worker the host thread is itself blocked
// on (JThread::waitFor or waitUntil on that worker's thread) does not wait: its deliveries are
// queued beyond the bound, so it can finish; other workers still wait for room. Broadcasts made
// on the host thread never wait.
//
// Time. The run loops read the clock after every delivery and call, and wait for work with a
// deadline (their own, or the next timed call's): no thread keeps time, and an idle graph makes
// no wake-up at all.
//
// The parts: ModuleGraph holds the modules and links, DeliveryQueue the work for the host
// thread, HostTimers the timed and idle calls; this class joins them and runs the host thread's
// loops.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeliveryQueue.h"
#include "HostTimers.h"
#include "HostWatches.h"
#include "JLinkObj.h"
#include "JModuleHost.h"
#include "JModuleObj.h"
#include "RuntimeObserver.h"
#include "ModuleGraph.h"

namespace jhost {

class Runtime : public JModuleHost {
 public:
  explicit Runtime(std::size_t queueBound = 4096,
                    std::size_t queueByteBound = DeliveryQueue::kDefaultByteBound);
  // Destroys every module (links first), on the host thread.
  ~Runtime() override;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // --- the graph (host thread) ---
  // Takes `module` into the graph under `name`, at `position` in the modules' order (after the
  // rest unless given); throws RuntimeError for an empty or used name. startup is not called.
  JModuleObj& add(const std::string& name, std::unique_ptr<JModuleObj> module,
                  std::size_t position = ModuleGraph::kLast);
  // Where the module stands in the modules' order; ModuleGraph::kLast when there is none.
  std::size_t positionOf(const std::string& name) const { return graph_.positionOf(name); }
  // A module cloned from the registered prototype of `className`.
  JModuleObj& create(const std::string& name, const std::string& className);
  JModuleObj* find(const std::string& name) const;
  // Names in the modules' order: as they were added, or put back where they were.
  std::vector<std::string> moduleNames() const;
  // Removes the module's links and destroys it; its links' queued deliveries are dropped.
  // Throws RuntimeError when there is none, or from within a call into the module itself.
  void remove(const std::string& name);
  // Gives the module another name; its links, state and queued deliveries stay. Throws
  // RuntimeError as ModuleGraph::rename does.
  void rename(const std::string& name, const std::string& to) { graph_.rename(name, to); }
  // Calls startup on every module, in the order they were added.
  void startupAll();
  // Calls startup on the named module; throws RuntimeError when there is none.
  void startup(const std::string& name);
  // Host thread: the startup calls of startupAll and startup that failed (threw), so far.
  std::size_t failedStartups() const { return failedStartups_; }

  // Links output `fromPort` of `from` to input `toPort` of `to`. Throws RuntimeError with the
  // reason when a module or port does not exist, the output or input refuses the link
  // (outputAllowed, inputAllowed), or the data types cannot carry each other's value.
  // `place`: where the link goes in the graph's orders (after the rest unless given).
  JLinkObj& link(const std::string& from, int fromPort, const std::string& to, int toPort,
                 const LinkPlace& place = {});
  // The same with "name.port" specs, where port is a number or a tag.
  JLinkObj& link(const std::string& fromSpec, const std::string& toSpec);
  // The port number of `spec` (a number or a tag) on `module`; -1 when there is none.
  static int resolvePort(JModuleObj& module, bool input, const std::string& spec);
  // Why a link from output `fromPort` of `from` to input `toPort` of `to` is refused (a port
  // that does not exist, outputAllowed or inputAllowed false, types that cannot carry each
  // other's value), naming both ends; "" when it may be made. Asks the modules, so it runs on
  // the host thread. The modules need not belong to a runtime.
  static std::string linkRefusal(JModuleObj& from, int fromPort, JModuleObj& to, int toPort);
  // Removes `link`; its queued deliveries are dropped. Throws RuntimeError when it is not a link
  // of this runtime.
  void unlink(const JLinkObj& link);
  // Links in the graph's order: as they were made, or put back where they were.
  std::vector<const JLinkObj*> links() const;
  // Where `link` stands in the graph's orders (ModuleGraph::placeOf).
  LinkPlace placeOf(const JLinkObj& link) const { return graph_.placeOf(link); }

  // --- the host thread ---
  bool isHostThread() const;
  void adoptHostThread();
  // Delivers what is queued, including what those deliveries queue, and makes the timed calls
  // due by then (callAt) and delivers what they queue; returns the number of deliveries and calls.
  std::size_t runPending();
  // Delivers as they come until done() is true (checked after each delivery and at least every
  // 10 ms: another thread may change what it reads) or the timeout passes (seen after each
  // delivery, however long it took); true when done() became true.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Delivers as they come for `duration`, or until requestStop.
  void runFor(std::chrono::milliseconds duration);
  // Delivers until requestStop.
  void run();
  // Host thread, when a run has ended and before its modules close: stops the intake of every
  // module with the intake extension (JModuleIntake.h), then delivers what is queued, and what
  // those deliveries queue, until nothing is left or in those modules' hands, `bound` has passed
  // or a stop is requested. Returns the deliveries still queued plus the pieces still in hand,
  // which closing the modules will drop.
  std::size_t drain(std::chrono::milliseconds bound);
  // Any thread: ends run/runFor/runUntil soon. A request made while none of them runs ends the
  // next one at once; ending consumes the request.
  void requestStop();
  bool stopRequested() const;
  // Any thread: `call` runs on the host thread, in order with the deliveries. Never waits for
  // room in the queue (a call goes beyond its bounds): for the host's own tools, which have few
  // calls out at once, not for data.
  void post(std::function<void()> call);

  // --- figures ---
  std::uint64_t deliveredCount() const;
  std::size_t queuedCount() const;
  // The bytes of the block payloads queued.
  std::size_t queuedBytes() const;
  std::size_t queueBound() const { return queue_.countBound(); }
  std::size_t queueByteBound() const { return queue_.byteBound(); }
  // Largest number of deliveries queued at once since the runtime was built.
  std::size_t peakQueued() const;
  // Most bytes of block payloads queued at once.
  std::size_t peakQueuedBytes() const { return queue_.peakBytes(); }
  // Times the host thread went to sleep waiting for work (or for a timed call, a deadline or a
  // stop): each ends in one wake-up.
  std::uint64_t hostSleeps() const { return queue_.hostSleeps(); }
  // Any thread: the values `module` has received on its inputs and broadcast on its outputs
  // (linked or not) since it joined the graph; zeros when it is not in the graph.
  using ModuleFigures = ModuleGraph::Figures;
  ModuleFigures figures(const JModuleObj& module) const;
  // Host thread: the deliveries to input `port` of `module` since it joined the graph.
  std::uint64_t inputDeliveries(const JModuleObj& module, int port) const;
  // Called (on the calling thread) for every repaint request.
  void setRepaintObserver(std::function<void(JModuleObj&, const JFRect&)> observer);
  // Every broadcast, delivery and repaint request is told to `observer` (null: none), as
  // RuntimeObserver.h says; broadcasts and deliveries only while it watches them. Any thread.
  void setObserver(RuntimeObserver* observer);

  // Runs `call` as a call into `module` (ModuleCall.h): on this thread, inside a JDebugScope
  // with the module's name, catching a JException* (deleted) or std::exception that escapes it.
  // A failure is written to the debug channel as "<what> failed: <message>" and its message
  // returned; "" when the call returned normally.
  static std::string callModule(JModuleObj& module, const char* what,
                                const std::function<void()>& call);

  // --- JModuleHost ---
  void broadcast(JModuleObj& module, int port) override;
  void repaint(JModuleObj& module, const JFRect& area) override;
  int linkCount(const JModuleObj& module, bool input, int port) const override;
  // Timed calls (JModuleHost.h): made by the run loops whenever the batch they took from the
  // queue is used up, and by runPending; the host thread sleeps no longer than the next one's
  // time. What a call broadcasts is queued as any broadcast is. A module's calls are dropped
  // when it is removed.
  bool callAt(JModuleObj& module, std::chrono::steady_clock::time_point due, std::function<void()> call) override;
  // Idle calls run when the host finds nothing queued and no timed call due, before it waits
  // (once per time it runs out of work: one that asks again and delivers nothing waits for the
  // next), and when a run loop ends; runPending makes them once the queue is empty.
  bool callWhenIdle(JModuleObj& module, std::function<void()> call) override;
  void cancelCalls(JModuleObj& module) override;
  // Watches (JModuleHost.h): the host thread's one wait (HostWatches) watches their handles
  // beside the queue and the timed calls' deadline; a ready watch's call runs where timed calls
  // do (whenever the batch taken from the queue is used up, and in runPending), as its module's
  // engine. A module's watches end when it is removed. 0 where the system's wait takes no
  // handles (Windows), and for a module not in this graph.
  int watchReadable(JModuleObj& module, JReadyHandle handle, std::function<void()> ready) override;
  void unwatch(JModuleObj& module, int watch) override;
  // Host thread: watches in force.
  std::size_t watchCount() const;
  // True only for the idle calls a run loop makes before it waits (not on its way out, nor
  // runPending's).
  bool stayingInRunLoop() const override { return idleInLoop_; }
  // Host thread: timed and idle calls waiting.
  std::size_t timedCallCount() const;

 private:
  class LoopExit;
  // The work the modules with the intake extension hold, answered for and not yet broadcast.
  std::size_t workInHand() const;
  // Runs one item on the host thread; true when something was delivered or called.
  bool run(Delivery& item);
  // broadcast's work on a thread other than the host thread.
  void broadcastFromWorker(JModuleObj& module, int port);
  // Host thread: calls the engine of `entry`'s destination with its captured value, `integer`
  // or `bytes` (null for an integer; the caller lets them go after the call).
  void deliver(GraphLink& entry, int integer, const std::shared_ptr<JBlockBytes>* bytes);
  // The observer, when it watches broadcasts and deliveries.
  RuntimeObserver* dataObserver() const {
    RuntimeObserver* o = observer_.load(std::memory_order_acquire);
    return o != nullptr && o->watchesData() ? o : nullptr;
  }
  // What ended a delivery loop.
  enum class LoopEnd { condition, stop, deadline };
  // Delivers as they come until `done` (when given) holds, a stop request or `deadline`.
  LoopEnd deliverUntil(const std::function<bool()>* done, std::chrono::steady_clock::time_point deadline);
  // Makes the calls of ready watches and the timed calls that are due; returns how many.
  std::size_t runDueCalls();
  // Makes the idle calls; returns how many.
  std::size_t runIdleCalls();
  // Makes a timed or idle call of `module`, marked as a call into it (it may not be removed
  // meanwhile).
  void callInto(JModuleObj& module, const char* what, const std::function<void()>& call);
  // Host thread, out of work, unless `idleRan`: takes a last look at the queue and, when it finds
  // nothing, makes the idle calls and sets `idleRan`. True when it did either; then the loop
  // goes round once more before it waits.
  bool idleNow(bool& idleRan);

  ModuleGraph graph_;
  // Before the queue, which sleeps in it and wakes it: it outlives the queue's last use.
  std::unique_ptr<HostWatches> watches_;  // host thread only (its wake() from any); null where unavailable
  DeliveryQueue queue_;
  HostTimers timers_;  // host thread only
  std::atomic<std::uint64_t> delivered_{0};  // written by the host thread only
  // The idle calls being made are a run loop's before it waits. Host thread only.
  bool idleInLoop_ = false;
  std::atomic<bool> stop_{false};
  std::size_t failedStartups_ = 0;  // host thread only

  std::mutex observerMutex_;
  std::function<void(JModuleObj&, const JFRect&)> repaintObserver_;  // guarded by observerMutex_
  std::atomic<RuntimeObserver*> observer_{nullptr};
};

}  // namespace jhost
