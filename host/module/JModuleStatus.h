// JModuleStatus: an extension a module may implement so that the host can report on it, beyond
// what the module host contract asks of it.
//
// The host asks a module for it with statusOf(module), as plug-in standards look up extension
// data: a module that does not implement it gets the host's generic report (values in and out).
// Implementing it adds no virtual slot to the module's own classes and changes none, so a module
// built without it loads and runs as before. A module that writes nothing to the debug channel
// (the socket client) stays silent: the host reads this interface and writes the lines itself.
//
// Threads: every operation may be called from any thread (the host asks after a repaint on the
// thread that asked for it, and reports from its own timer), so implementations read atomics or
// handles that may be read while replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class JModuleObj;

class JModuleStatus {
 public:
  struct Counter {
    std::string name;          // "records", "rejected lines", ...
    std::uint64_t value = 0;   // since the module was made
    bool perSecond = false;    // reported as a rate over each report's period, else as a total
  };

  virtual ~JModuleStatus();

  // The module's state in a few words, as its face shows it ("connected, channels 4"); "" for
  // a module without states. The host writes a line whenever it changes after a repaint.
  virtual std::string statusText() = 0;
  // The module's own counters, in the order they are reported.
  virtual std::vector<Counter> statusCounters() = 0;
  // Inputs without which the module does nothing; at the end of a run the host warns of each
  // one that never received a value.
  virtual std::vector<int> neededInputs() = 0;
};

// The module's status extension, or null when it has none.
JModuleStatus* statusOf(JModuleObj& module);
