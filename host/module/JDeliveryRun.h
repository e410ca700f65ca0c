// JDeliveryRun: an extension a module may implement to do the work of several deliveries at
// once, as JModuleStatus is one to report on it.
//
// The host's thread delivers what is waiting for it in runs. Before the first engine call of a
// run to a module with this extension the host calls its deliveryRunBegins; once the run is
// over it calls deliveryRunEnds: when it has delivered everything that was waiting, before it
// waits for more, takes the next batch or leaves its delivery loop. Between the two a module
// may hold back the work its engine calls would do (the socket client gathers its data messages
// into one write); by the end of deliveryRunEnds it must have done it. An engine call outside a
// run (a host without this extension, a test calling engine itself) comes without either call,
// and the module does its work at once.
//
// Threads: both are called on the host's thread, never from within an engine call.
#pragma once

class JModuleObj;

class JDeliveryRun {
 public:
  virtual ~JDeliveryRun();
  virtual void deliveryRunBegins() = 0;
  virtual void deliveryRunEnds() = 0;
};

// The module's delivery-run extension, or null when it has none.
JDeliveryRun* deliveryRunOf(JModuleObj& module);
