// JModuleIntake: an extension a module may implement when a thread of its own takes work in from
// outside the graph and answers for it before it broadcasts it. The socket client is one: it
// acknowledges a peer's messages, and only then hands them on, so a run that ends between the
// two would lose what the peer was told had arrived.
//
// When a run ends the host stops every module's intake, then makes the queued deliveries and
// waits for the work each module still has in hand to be broadcast (for the same bound), so that
// every piece taken in is delivered or counted among those not made. A module without it gets
// the plain end: what is queued is delivered.
//
// The host asks for it with intakeOf(module), as it asks for JModuleStatus: implementing it adds
// no virtual slot to the module's own classes, so a module built without it loads and runs as
// before.
#pragma once

#include <cstddef>

class JModuleObj;

class JModuleIntake {
 public:
  virtual ~JModuleIntake();

  // The run is ending: from now on, for the rest of the module's life, take nothing more in (a
  // message that comes is not answered for), and hand on what was taken in already. Host
  // thread; returns at once, never waiting for the module's threads (which may themselves be
  // waiting for room in the host's queue).
  virtual void stopIntake() = 0;
  // Pieces of work answered for and not yet broadcast. Any thread. After stopIntake it only
  // falls; a module whose count is 0 after stopIntake returned broadcasts nothing more of
  // what it took in.
  virtual std::size_t workInHand() = 0;
};

// The module's intake extension, or null when it has none.
JModuleIntake* intakeOf(JModuleObj& module);
