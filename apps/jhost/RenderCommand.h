// jhost render GRAPH -o FILE.png|FILE.svg [--scale S] [--plugins DIR]...: draws a graph's canvas
// to a picture, every module as it stands after startup.
#pragma once

#include <ostream>
#include <string>

#include "PluginFolders.h"

class JhostProgram;

struct RenderOptions {
  std::string graph;
  std::string picture;
  double scale = 1;
  PluginOptions plugins;
};

// Loads the graph (which starts its modules), draws it, destroys the modules and writes one line
// naming the picture and its size to `err`. Failures go to `err` as one line "jhost: <reason>".
int renderGraph(const RenderOptions& options, std::ostream& err);

// In a build without cairo the command is still there and says why it cannot draw.
void addRenderCommand(JhostProgram& program);
