// jhost classes [NAME [--set KEY=VALUE]...] [--plugins DIR]...: every registered module class
// with its ports, properties and settings; or one class, its ports as they stand for the
// settings given.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "PluginFolders.h"

namespace jhost {

class JhostProgram;

struct ClassesOptions {
  std::string name;                // empty: every class
  std::vector<std::string> settings;  // KEY=VALUE, as a graph file's content would hold them
  PluginOptions plugins;
};

int listClasses(const ClassesOptions& options, std::ostream& out, std::ostream& err);

void addClassesCommand(JhostProgram& program);

}  // namespace jhost
