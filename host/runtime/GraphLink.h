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
  // host thread would overtake them, so while this is nonzero the link's deliveries are queued.
  std::atomic<int> queued{0};
  // The destination's entry in the graph, while the link stands (not once `removed`).
  ModuleEntry* toEntry = nullptr;
};
