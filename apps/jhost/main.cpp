// jhost: runs graphs of modules and lists what the plug-ins registered.
//   jhost classes [--plugins DIR]...
//   jhost run GRAPH [--for SECONDS] [--plugins DIR]... [--debug FILE]
//   jhost edit GRAPH [--view [ADDRESS:]PORT] [--for SECONDS] [--plugins DIR]... [--debug FILE]
//   jhost check GRAPH [--plugins DIR]...
//   jhost save GRAPH -o OUT [--plugins DIR]...
//   jhost render GRAPH -o FILE.png|FILE.svg [--scale S] [--plugins DIR]...
//   jhost ports [--probe [PORT ...]] [--send TEXT]
#include <iostream>

#include "CheckCommand.h"
#include "EditCommand.h"
#include "ClassesCommand.h"
#include "JhostProgram.h"
#include "PortsCommand.h"
#include "RenderCommand.h"
#include "RunCommand.h"
#include "SignalStop.h"

int main(int argc, char** argv) {
  // Before any thread exists (plug-ins, the runtime's modules), so that every thread inherits the
  // mask and only the signal thread takes SIGINT and SIGTERM.
  jhost::blockStopSignals();
  jhost::SignalStop signals;
  jhost::JhostProgram program(signals, std::cout, std::cerr);

  // Each command's file adds it (see JhostProgram.h); the help lists them in this order.
  addClassesCommand(program);
  addRunCommand(program);
  addEditCommand(program);
  addCheckCommand(program);
  addSaveCommand(program);
  addRenderCommand(program);
  addPortsCommand(program);

  return program.main(argc, argv);
}
