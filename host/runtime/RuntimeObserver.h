// RuntimeObserver: what a host tool (the status lines, the live view) learns of a running graph
// without touching a module: every broadcast, every delivery and every repaint request.
//
// A runtime has at most one observer (Runtime::setObserver). Its calls must be short and must
// not call back into the runtime's graph operations; they may read a module's output through a
// probe link (JLinkObj::capture) as a broadcast does. The observer must stay valid until the
// runtime is destroyed, or until it is unset while no module thread can call the runtime.
#pragma once

#include "JGeometry.h"

class JLinkObj;
class JModuleObj;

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
};
