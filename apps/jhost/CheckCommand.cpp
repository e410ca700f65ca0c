#include "CheckCommand.h"

#include <memory>

#include "GraphFile.h"
#include "GraphFolder.h"
#include "Runtime.h"
#include "JhostProgram.h"

namespace jhost {

bool buildUnstarted(const CheckOptions& options, Runtime& runtime, std::ostream& err) {
  if (!loadPlugins(options.plugins, err)) return false;
  std::string text;
  try {
    text = GraphFile::readFile(options.graph);
  } catch (const GraphFileError& e) {
    err << "jhost: " << e.what() << std::endl;
    return false;
  }
  // Built where it runs, so that what the graph names by a relative path is looked for there.
  std::string problem;
  if (!enterGraphFolder(options.graph, options.folder, &problem)) {
    err << "jhost: " << problem << std::endl;
    return false;
  }
  std::vector<std::string> warnings;
  const std::vector<GraphFileError> problems = GraphFile::checkText(text, options.graph, runtime, &warnings);
  for (const std::string& warning : warnings) err << "jhost: warning: " << warning << std::endl;
  for (const GraphFileError& problem : problems) err << "jhost: " << problem.what() << std::endl;
  return problems.empty();
}

int checkGraph(const CheckOptions& options, std::ostream& out, std::ostream& err) {
  Runtime runtime;
  if (!buildUnstarted(options, runtime, err)) return 1;
  out << options.graph << ": " << runtime.moduleNames().size() << " modules, " << runtime.links().size()
      << " links, ready to run" << std::endl;
  return 0;
}

int saveGraph(const CheckOptions& given, std::ostream& out, std::ostream& err) {
  // The file to write is named from where jhost started, not from the graph's folder.
  CheckOptions options = given;
  if (options.output != "-") options.output = absoluteFromHere(options.output);
  Runtime runtime;
  if (!buildUnstarted(options, runtime, err)) return 1;
  if (options.output == "-") {
    out << GraphFile::saveText(runtime);
    out.flush();
    return 0;
  }
  try {
    GraphFile::save(options.output, runtime);
  } catch (const GraphFileError& e) {
    err << "jhost: " << e.what() << std::endl;
    return 1;
  }
  out << given.output << ": " << runtime.moduleNames().size() << " modules, " << runtime.links().size()
      << " links written" << std::endl;
  return 0;
}

void addCheckCommand(JhostProgram& program) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* check = program.addCommand(
      "check", "load, check and build a graph without starting it: one line per problem",
      [&program, options] { return checkGraph(*options, program.out, program.err); });
  check->add_option("graph", options->graph, "the graph file (JSON)")->required();
  addFolderOption(*check, options->folder);
  addPluginOption(*check, options->plugins);
}

void addSaveCommand(JhostProgram& program) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* save = program.addCommand(
      "save", "load a graph and write it back as its modules save themselves",
      [&program, options] { return saveGraph(*options, program.out, program.err); });
  save->add_option("graph", options->graph, "the graph file (JSON)")->required();
  save->add_option("-o,--output", options->output, "the file to write (may be the graph file itself; - prints it)")
      ->required()
      ->type_name("OUT");
  addPluginOption(*save, options->plugins);
}

}  // namespace jhost
