// JModuleHost: what a module reaches of the host it lives in. The runtime implements it; a
// module not placed in a graph has no host, and its calls towards the host do nothing.
//
// broadcast, repaint and linkCount may be called from any thread (a module's worker included);
// callAt, callWhenIdle, cancelCalls, watchReadable and unwatch on the host thread only.
#pragma once

#include <chrono>
#include <functional>

#include "JGeometry.h"
#include "JReadyHandle.h"

class JModuleObj;

class JModuleHost {
 public:
  virtual ~JModuleHost() = default;
  // `module` has a new value on output `port`: the host reads it for every link of the port on
  // the calling thread and delivers it on the host thread.
  virtual void broadcast(JModuleObj& module, int port) = 0;
  // `area` of the module (canvas coordinates) should be drawn again.
  virtual void repaint(JModuleObj& module, const JFRect& area) = 0;
  // Number of links on an input (input true) or output port of `module`.
  virtual int linkCount(const JModuleObj& module, bool input, int port) const = 0;

  // Host thread: `call` runs once on the host thread when `due` has come, as a call into
  // `module`, between deliveries (never inside an engine): a time already past runs once the
  // host has delivered what was queued before. Calls run in the order of their times, equal
  // times in the order they were asked for; a host thread kept busy makes them late, never
  // early. This is how a module keeps time without a thread of its own. False when the host
  // keeps no times (the call is dropped), or when called on another thread.
  virtual bool callAt(JModuleObj& /*module*/, std::chrono::steady_clock::time_point /*due*/,
                      std::function<void()> /*call*/) {
    return false;
  }
  // Host thread: `call` runs once on the host thread, as a call into `module`, the next time the
  // host has nothing to do: nothing queued, no timed call due, before it sleeps or leaves its
  // run loop. For work worth gathering while the host is busy, such as writing out lines. False
  // as for callAt.
  virtual bool callWhenIdle(JModuleObj& /*module*/, std::function<void()> /*call*/) { return false; }
  // Host thread, inside an idle call: true when the host makes it in a run loop that goes on, so
  // that it comes back at its next delivery, timed call or deadline; false when it makes it on
  // leaving its loop (or at the end of runPending) and may not come back for long. A module may
  // put off the work of an idle call to a timed call only while this holds.
  virtual bool stayingInRunLoop() const { return false; }
  // Host thread: drops the calls (timed or idle) asked for by `module` that have not run yet. The host drops
  // them itself when the module leaves it.
  virtual void cancelCalls(JModuleObj& /*module*/) {}

  // Host thread: `ready` runs on the host thread, as a call into `module`, between deliveries,
  // whenever `handle` has bytes to read or has hung up or failed (so that the module's next read
  // says which), until the watch ends: the host thread's one wait watches it beside its queue and
  // its timed calls, and a busy host looks at it each time the deliveries it took are done.
  // `ready` should read what is there without waiting; while the handle stays readable it runs
  // again. Answers the watch's number (above 0), or 0 when the host watches nothing (no run
  // loop, or a system where its wait takes no such handle): the module then reads from a
  // thread of its own. A watch ends with unwatch, and when its module leaves the host; end it
  // before closing what the handle belongs to.
  virtual int watchReadable(JModuleObj& /*module*/, JReadyHandle /*handle*/, std::function<void()> /*ready*/) {
    return 0;
  }
  // Host thread: ends watch `watch` of `module`; its `ready` does not run again, even when the
  // handle was found readable in the same look. Allowed from within `ready` itself.
  virtual void unwatch(JModuleObj& /*module*/, int /*watch*/) {}
};
