// JModuleClick: an extension a module may implement to take clicks on its face while a graph
// runs in the editor's run mode, beyond what the module host contract asks of it.
//
// The host asks a module for it with clickOf(module), as it asks for the status extension
// (JModuleStatus.h): a module without it takes no clicks. Implementing it adds no virtual slot
// to the module's own classes and changes none, so a module built without it loads and runs as
// before.
//
// Threads: the host calls click on its host thread, between deliveries, as it calls engine; what
// the module broadcasts there follows the one delivery rule.
#pragma once

class JModuleObj;

class JModuleClick {
 public:
  virtual ~JModuleClick();

  // A click at (x, y), in canvas units from the top left corner of the module's rectangle
  // (JViewObj::bounds). True when the module took it (and changed something a person sees).
  virtual bool click(double x, double y) = 0;
};

// The module's click extension, or null when it has none.
JModuleClick* clickOf(JModuleObj& module);
