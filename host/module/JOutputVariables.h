// JOutputVariables: an extension a module may implement to name the variable behind each of its
// outputs, as JDeliveryRun is one to do several deliveries' work at once.
//
// A link reads an output by calling the module's access, which stores the output's value into
// the link's data object. For an output whose value is simply a variable of the module (an int,
// or a JBlock handle the module hands over), that is three calls through virtual slots per value
// (the output's type, access, the data object's value-setting operation), and for a block a
// handle made for access to write into. A module with this extension names the variable instead:
// when a link is made from output `port`, the host asks once, integerOutputVariable(port) for an
// integer output or blockOutputVariable(port) for a bytes or block output, and from then on each
// broadcast of that output reads the variable itself, on the broadcasting thread, at the moment
// access would have been called: the int's value, or the block the handle holds then (copied
// when it lies over memory it does not own, as access's block is). Null (the default) means the
// output has no such variable, and its links call access as before.
//
// What the module promises for a variable it names: it lives as long as the module; the output
// keeps its kind (integer, or bytes or block); and what access would store for the output is
// always the variable's value, with nothing else done (access is then no longer called for that
// output's broadcasts); and a block variable's handle is replaced (assigned) only on the thread
// that broadcasts its output, so that the broadcast's read of it needs no guard (other threads
// may read or copy it meanwhile, as any handle). A link read outside a delivery still calls
// access, on the thread that reads: so a variable that one thread sets and broadcasts may be
// guarded by a lock that access and the setting take, and the broadcast's own read goes without
// it.
//
// Threads: both are called on the host's thread, when a link is made.
#pragma once

class JBlock;
class JModuleObj;

class JOutputVariables {
 public:
  virtual ~JOutputVariables();
  virtual const int* integerOutputVariable(int port);
  virtual const JBlock* blockOutputVariable(int port);
};

// The module's output-variables extension, or null when it has none.
JOutputVariables* outputVariablesOf(JModuleObj& module);
