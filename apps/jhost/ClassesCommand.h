// jhost classes [--plugins DIR]...: every registered module class with its ports and properties.
#pragma once

#include <ostream>

#include "PluginFolders.h"

class JhostProgram;

int listClasses(const PluginOptions& options, std::ostream& out, std::ostream& err);

void addClassesCommand(JhostProgram& program);
