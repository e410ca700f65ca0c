// jhost check GRAPH [--plugins DIR]...: loads, checks and builds a graph without starting it.
// jhost save GRAPH -o OUT [--plugins DIR]...: the same, then writes the graph back through each
// module's writeContent (the round trip a graph file promises).
#pragma once

#include <ostream>
#include <string>

#include "PluginFolders.h"

namespace jhost {

class Runtime;
class JhostProgram;

struct CheckOptions {
  std::string graph;
  std::string output;  // save only
  std::string folder;  // --cwd; empty: the graph file's folder (GraphFolder.h)
  PluginOptions plugins;
};

// Reads the graph file of `options`, moves to the folder it runs in (GraphFolder.h) and builds
// the graph there into `runtime` without starting a module: warnings and one line per problem
// on `err`; false when there was a problem.
bool buildUnstarted(const CheckOptions& options, Runtime& runtime, std::ostream& err);

int checkGraph(const CheckOptions& options, std::ostream& out, std::ostream& err);
int saveGraph(const CheckOptions& options, std::ostream& out, std::ostream& err);

void addCheckCommand(JhostProgram& program);
void addSaveCommand(JhostProgram& program);

}  // namespace jhost
