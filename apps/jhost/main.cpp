// jhost: runs graphs of modules and lists what the plug-ins registered.
//   jhost classes [--plugins DIR]...
//   jhost run GRAPH [--for SECONDS] [--plugins DIR]... [--debug FILE]
#include <iostream>

#include <CLI/CLI.hpp>

#include "HostCommands.h"
#include "SignalStop.h"

int main(int argc, char** argv) {
  // Before any thread exists (plug-ins, the runtime's modules), so that every thread inherits the
  // mask and only the signal thread takes SIGINT and SIGTERM.
  blockStopSignals();
  SignalStop signals;

  CLI::App app{"jhost: runs graphs of data-flow modules"};
  app.require_subcommand(1);
  // Options are "--name" everywhere: on Windows CLI11 would also take "/name" for one, and so
  // read a graph or a folder given as "/path/..." as an unknown option.
  app.allow_windows_style_options(false);

  PluginOptions listOptions;
  CLI::App* classes = app.add_subcommand("classes", "list the registered module classes with their ports and properties");
  classes->add_option("--plugins", listOptions.folders, "another plug-in folder (repeatable)")
      ->check(CLI::ExistingDirectory);

  RunOptions runOptions;
  CLI::App* run = app.add_subcommand("run", "run a graph until Ctrl-C or the time is up");
  run->add_option("graph", runOptions.graph, "the graph file (JSON)")->required();
  run->add_option("--for", runOptions.seconds, "stop after SECONDS")
      ->check(CLI::PositiveNumber)
      ->type_name("SECONDS");
  run->add_option("--plugins", runOptions.plugins.folders, "another plug-in folder (repeatable)")
      ->check(CLI::ExistingDirectory);
  run->add_option("--debug", runOptions.debugFile, "write the debug channel to FILE")->type_name("FILE");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "jhost: " << e.what() << "\n";
    return 2;
  }

  if (*classes) return listClasses(listOptions, std::cout, std::cerr);
  return runGraph(runOptions, signals, std::cerr);
}
