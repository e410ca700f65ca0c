// The render command of a build without cairo: it is listed, and says what is missing.
#include <memory>
#include <string>
#include <vector>

#include "JhostProgram.h"
#include "RenderCommand.h"

namespace jhost {

int renderGraph(const RenderOptions&, std::ostream& err) {
  err << "jhost: this build draws no pictures: it was built without cairo (install libcairo2-dev "
         "and build again)"
      << std::endl;
  return 1;
}

void addRenderCommand(JhostProgram& program) {
  auto options = std::make_shared<RenderOptions>();
  CLI::App* render = program.addCommand("render", "draw a graph to a picture (not in this build)",
                                        [&program, options] { return renderGraph(*options, program.err); });
  // The same arguments as where it is built, so that the reason is what the user sees.
  render->add_option("graph", options->graph, "the graph file (JSON)");
  render->add_option("-o,--output", options->picture, "the picture to write")->type_name("FILE");
  render->add_option("--scale", options->scale, "draw S times as large")->type_name("S");
  addPluginOption(*render, options->plugins);
}

}  // namespace jhost
