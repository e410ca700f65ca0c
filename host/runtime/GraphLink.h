// GraphLink: a link as the runtime holds it. The graph holds it while it stands; every delivery
// queued on it holds it too (a shared count), so a link taken out of the graph while deliveries
// wait stays valid until the last of them is run or dropped, whatever the order of calls.
#pragma once

#include <atomic>

#include "JLinkObj.h"

namespace jhost {

struct ModuleEntry;

struct GraphLink {
  GraphLink(JModuleObj* from, int fromPort, JModuleObj* to, int toPort)
      : link(from, fromPort, to, toPort) {}
  JLinkObj link;
  // Set on the host thread when the link leaves the graph. A delivery still holding it is then
  // dropped instead of run: its destination may be gone, and nothing sent on a link that has
  // left reaches a module afterwards.
  std::atomic<bool> removed{false};
  // The destination's entry in the graph while the link stands; not to be used once `removed`.
  ModuleEntry* toEntry = nullptr;
};

}  // namespace jhost
