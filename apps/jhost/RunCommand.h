// jhost run GRAPH [--for SECONDS] [--status [SECONDS]] [--view [ADDRESS:]PORT] [--plugins DIR]...
// [--debug FILE] [--cwd DIR] [--keep-going]: runs a graph until a stop request or the time is up.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "PluginFolders.h"

namespace jhost {

class SignalStop;
class JhostProgram;

struct RunOptions {
  std::string graph;
  std::optional<double> seconds;  // none: until a stop signal
  std::string debugFile;          // empty: the debug channel stays on stderr
  std::optional<double> status;   // --status: seconds between the periodic lines
  // The current folder of the run, where its modules find files by relative paths (the
  // tracker's profile, a replayer's file); empty: the graph file's folder.
  std::string folder;
  std::string view;               // --view [ADDRESS:]PORT; empty: no live view
  bool keepGoing = false;         // --keep-going: run even when modules failed to start
  PluginOptions plugins;
};

// Opens the debug file and loads the plug-ins as the command line names them, reads the graph
// file, then moves to the run's folder and builds the graph there; when a module failed to start
// it stops there with 1, unless `keepGoing`. Runs the host thread for the time asked or until
// `signals` asks to stop, makes the deliveries still queued (for at most a second), then
// destroys every module and prints the closing line (with the deliveries that could not be
// made, if any), after a warning for each input a module needs that never received a value. With
// `status`, state changes and periodic lines go to `err` while it runs (StatusLines.h). Failures
// go to `err` as one line
// "jhost: <reason>".
int runGraph(const RunOptions& options, SignalStop& signals, std::ostream& err);

void addRunCommand(JhostProgram& program);

}  // namespace jhost
