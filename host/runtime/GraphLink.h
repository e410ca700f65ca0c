// GraphLink: a link as the runtime holds it, shared by the graph and by the deliveries queued on
// it.
#pragma once

#include <atomic>

#include "JLinkObj.h"

struct ModuleEntry;

struct GraphLink {
  GraphLink(JModuleObj* from, int fromPort, JModuleObj* to, int toPort)
      : link(from, fromPort, to, toPort) {}
  JLinkObj link;
  // Set on the host thread when the link leaves the graph; deliveries still holding it are then
  // dropped instead of reaching a module that may be gone.
  std::atomic<bool> removed{false};
  // Deliveries of this link queued, or taken and not yet run. A delivery made depth first on the
  // host thread would overtake them, so while either count is nonzero the link's deliveries are
  // queued. Those the host thread put at the end of its batch itself count in `hostQueued`,
  // which only that thread touches (no locked instruction per item); the others in `queued`.
  std::atomic<int> queued{0};
  int hostQueued = 0;
  // Host thread: no delivery of this link is waiting.
  bool noneWaiting() const { return hostQueued == 0 && queued.load() == 0; }
  // The destination's entry in the graph, while the link stands (not once `removed`).
  ModuleEntry* toEntry = nullptr;
};
