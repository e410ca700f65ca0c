// jhost run GRAPH [--for SECONDS] [--plugins DIR]... [--debug FILE]: runs a graph until a stop
// request or the time is up.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "PluginFolders.h"

class JhostProgram;
class SignalStop;

struct RunOptions {
  std::string graph;
  std::optional<double> seconds;  // none: until a stop signal
  std::string debugFile;          // empty: the debug channel stays on stderr
  PluginOptions plugins;
};

// Loads the graph, runs the host thread for the time asked or until `signals` asks to stop, then
// destroys every module and prints the status line. Failures go to `err` as one line
// "jhost: <reason>".
int runGraph(const RunOptions& options, SignalStop& signals, std::ostream& err);

void addRunCommand(JhostProgram& program);
