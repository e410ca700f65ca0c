// JModuleNeeds: an extension a module may implement so that the host can tell, before the module
// starts, what it will need: the files it will read and the settings a graph must give it. With
// it `jhost check` names a profile that is not beside the graph, a replayer's missing file or a
// socket client without a port, instead of a run that goes wrong later for a reason it cannot
// see.
//
// The host asks for it with needsOf(module), as it asks for JModuleStatus: a module without it is
// checked for what the host itself can see, and implementing it adds no virtual slot to the
// module's own classes.
//
// Threads: the host thread, on a module that is built and restored and has not started.
#pragma once

#include <string>
#include <vector>

class JModuleObj;

class JModuleNeeds {
 public:
  struct File {
    std::string path;  // as the module will open it: relative paths are taken from the run's folder
    std::string use;   // what it is to the module, for messages: "its profile", "the file it plays"
    // True when the module cannot do its work without it (the run is refused); false when it
    // runs on without it, doing less (the run is warned).
    bool required = true;
    // What a module that runs on without it does then, for the warning: "it sends no commands".
    std::string without;
  };
  struct Setting {
    std::string key;   // the graph file's key
    std::string hint;  // what to give: "the peer's port, such as \"port\": 4700"
  };

  virtual ~JModuleNeeds();

  // The files the module will read when it starts, with its settings as they are now.
  virtual std::vector<File> filesRead() = 0;
  // Keys whose default does nothing useful, so that a graph file must give them.
  virtual std::vector<Setting> settingsNeeded() = 0;
};

// The module's needs extension, or null when it has none.
JModuleNeeds* needsOf(JModuleObj& module);
