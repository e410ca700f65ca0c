// JModuleHost: what a module reaches of the host it lives in. The runtime implements it; a
// module not placed in a graph has no host, and its calls towards the host do nothing.
//
// broadcast, repaint and linkCount may be called from any thread (a module's worker included).
#pragma once

#include "JGeometry.h"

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
};
