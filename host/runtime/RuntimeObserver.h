// RuntimeObserver: what a host tool (the status lines, the live view) learns of a running graph
// without touching a module: every broadcast, every delivery and every repaint request.
//
// A runtime has at most one observer (Runtime::setObserver). Its calls must be short and must
// not call back into the runtime's graph operations; they may read a module's output through a
// probe link (JLinkObj::capture) as a broadcast does. The observer must stay valid until the
// runtime is destroyed, or until it is unset while no module thread can call the runtime.
//
// Broadcasts and deliveries are told only while the observer watches them (watchesData, at
// first true): one that needs them only some of the time turns them off meanwhile, and the data
// path then makes no call to it at all. The runtime counts each module's values itself
// (Runtime::figures), so counting needs no observer.
#pragma once

#include <atomic>

#include "JGeometry.h"

class JLinkObj;
class JModuleObj;

namespace jhost {

class RuntimeObserver {
 public:
  virtual ~RuntimeObserver() = default;
  // `module` announced a new value on output `port` (below its output count), linked or not.
  // On the broadcasting thread, before the value is read for the output's links.
  virtual void broadcasted(JModuleObj& module, int port) {
    (void)module;
    (void)port;
  }
  // A value reached input `link.toPort` of `link.to`; its engine has returned. Host thread.
  virtual void delivered(const JLinkObj& link) { (void)link; }
  // `module` asked for `area` (canvas coordinates) to be drawn again. On the calling thread.
  virtual void repainted(JModuleObj& module, const JFRect& area) {
    (void)module;
    (void)area;
  }

  // Any thread: whether broadcasted and delivered are called now.
  bool watchesData() const { return watchesData_.load(std::memory_order_relaxed); }

 protected:
  // Any thread: turns broadcasted and delivered on or off. A call already under way may still
  // come after turning them off.
  void setWatchesData(bool on) { watchesData_.store(on, std::memory_order_relaxed); }

 private:
  std::atomic<bool> watchesData_{true};
};

}  // namespace jhost
