// jhost render GRAPH -o FILE.png|FILE.svg [--scale S] [--plugins DIR]...: draws a graph's canvas
// to a picture, every module as it is built and read from the file, before any starts.
#pragma once

#include <ostream>
#include <string>

#include "PluginFolders.h"

namespace jhost {

class JhostProgram;

struct RenderOptions {
  std::string graph;
  std::string picture;
  double scale = 1;
  std::string folder;  // --cwd; empty: the graph file's folder (GraphFolder.h)
  PluginOptions plugins;
};

// Builds the graph in its folder without starting a module (as check does), draws it, destroys
// the modules and writes one line naming the picture and its size to `err`; nothing goes to
// stdout and nothing but the picture is written. Failures go to `err` as one line "jhost: <reason>".
int renderGraph(const RenderOptions& options, std::ostream& err);

// In a build without cairo the command is still there and says why it cannot draw.
void addRenderCommand(JhostProgram& program);

}  // namespace jhost
