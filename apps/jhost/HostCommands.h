// The commands of jhost, apart from argument parsing so that they can be driven directly.
// Each writes what it lists or prints to `out` and its failures to `err` as one line
// "jhost: <reason>", and returns the process's exit code.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

class SignalStop;

struct PluginOptions {
  // Folders given with --plugins; they are loaded after the default folders, so a class they
  // register replaces a default one of the same name.
  std::vector<std::string> folders;
};

struct RunOptions {
  std::string graph;
  std::optional<double> seconds;  // none: until a stop signal
  std::string debugFile;          // empty: the debug channel stays on stderr
  PluginOptions plugins;
};

// Loads the plug-ins of the default folders and of `options`. A --plugins folder that does not
// exist is a failure; a library that does not load is reported and skipped.
bool loadPlugins(const PluginOptions& options, std::ostream& err);

int listClasses(const PluginOptions& options, std::ostream& out, std::ostream& err);

// Loads the graph, runs the host thread for the time asked or until `signals` asks to stop, then
// destroys every module and prints the status line.
int runGraph(const RunOptions& options, SignalStop& signals, std::ostream& err);
