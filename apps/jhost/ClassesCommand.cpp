#include "ClassesCommand.h"

#include <memory>

#include "ClassListing.h"
#include "JClassRegistry.h"
#include "JhostProgram.h"

int listClasses(const PluginOptions& options, std::ostream& out, std::ostream& err) {
  if (!loadPlugins(options, err)) return 1;
  const std::vector<std::string> names = JClassRegistry::instance().moduleClassNames();
  if (names.empty()) {
    err << "jhost: no module classes registered (no plug-ins found)" << std::endl;
    return 1;
  }
  out << describeModuleClasses(names);
  out.flush();
  return 0;
}

void addClassesCommand(JhostProgram& program) {
  auto options = std::make_shared<PluginOptions>();
  CLI::App* classes =
      program.addCommand("classes", "list the registered module classes with their ports and properties",
                         [&program, options] { return listClasses(*options, program.out, program.err); });
  addPluginOption(*classes, *options);
}
