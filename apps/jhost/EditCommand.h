// jhost edit GRAPH [--view [ADDRESS:]PORT] [--for SECONDS] [--plugins DIR]... [--debug FILE]:
// runs a graph as `run` does and serves the editor at the view's address: the page in edit
// mode, every edit live on the running graph, saved into the graph's folder.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "PluginFolders.h"

namespace jhost {

class SignalStop;
class JhostProgram;

struct EditOptions {
  std::string graph;              // need not exist: a new empty graph, saved there first
  std::optional<double> seconds;  // none: until a stop signal
  std::string view = "0";         // [ADDRESS:]PORT; loopback and a free port by default
  std::string debugFile;          // empty: the debug channel stays on stderr
  PluginOptions plugins;
};

// Loads the plug-ins, reads GRAPH when it exists, moves to its folder and builds and starts it
// there, serves the editor and prints its address with its token ("jhost: editor at
// http://127.0.0.1:PORT/?token=T") on `err`. Runs until `signals` asks to stop or the time is
// up, then destroys every module and prints the closing line. The run's debug lines and
// printed lines still go where they went, and to the page's messages too. 0 when it ran, 1 when
// it could not start (the graph does not load, the port is in use).
int editGraph(const EditOptions& options, SignalStop& signals, std::ostream& err);

void addEditCommand(JhostProgram& program);

}  // namespace jhost
