/*
 * Draws a graph file to a picture and registers the command that does so. The output name and
 * folder are checked first, then plug-ins are loaded, the graph is built in a Runtime, and its
 * view is fitted and painted. Each failure becomes one line on `err` and exit code 1.
 */
#include "RenderCommand.h"

#include <filesystem>
#include <memory>

#include "JPictureFile.h"
#include "CanvasRenderer.h"
#include "JException.h"
#include "GraphFile.h"
#include "Runtime.h"
#include "JhostProgram.h"

namespace {

// A picture beyond this many pixels would take gigabytes; the scale is then too large.
constexpr double kMostPixels = 64.0 * 1024 * 1024;
// Text of the faces at scale 1 is at most this high, and grows with the scale.
constexpr double kLargestText = 12;

void fail(std::ostream& err, const std::string& reason) { err << "jhost: " << reason << std::endl; }

}  // namespace

int renderGraph(const RenderOptions& options, std::ostream& err) {
  try {
    JPictureFile::formatOf(options.picture);  // before any module starts
  } catch (const JPictureError& e) {
    fail(err, e.what());
    return 1;
  }
  const std::filesystem::path folder = std::filesystem::path(options.picture).parent_path();
  std::error_code ec;
  // An empty folder means the picture goes to the current one, so there is nothing to check. With
  // `ec` the test returns false instead of throwing.
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    fail(err, "cannot write picture '" + options.picture + "': no folder '" + folder.string() + "'");
    return 1;
  }
  if (!loadPlugins(options.plugins, err)) return 1;
  auto runtime = std::make_unique<Runtime>();
  try {
    GraphFile::load(options.graph, *runtime);
    runtime->runPending();  // what startup announced reaches its links first
    const CanvasView view = CanvasRenderer::fit(*runtime, options.scale);
    // Multiplied as doubles, so large sides cannot overflow an integer. 8192 x 8192 is exactly the
    // limit and passes; 8193 x 8192 is refused.
    if (static_cast<double>(view.width) * view.height > kMostPixels) {
      fail(err, "a picture of " + std::to_string(view.width) + " x " + std::to_string(view.height) +
                    " pixels is too large: give a smaller --scale");
      return 1;
    }
    JPictureFile::write(options.picture, view.width, view.height, kLargestText * options.scale,
                        [&](JGraphics& g) { CanvasRenderer::paint(*runtime, view, g); });
    // The modules go before the shared caches are released, and both before success is reported.
    runtime.reset();
    JPictureFile::releaseSharedCaches();
    err << "jhost: drew " << options.picture << " (" << view.width << " x " << view.height << ")"
        << std::endl;
    return 0;
  } catch (const std::exception& e) {
    fail(err, e.what());
  } catch (JException* e) {
    // Thrown as a pointer, so the std::exception handler above does not match it.
    fail(err, JException::adopt(e)->message());
  }
  return 1;
}

// The parser fills `options` after this function has returned; the callback's shared pointer keeps
// them alive until then.
void addRenderCommand(JhostProgram& program) {
  auto options = std::make_shared<RenderOptions>();
  CLI::App* render = program.addCommand("render", "draw a graph to a PNG or SVG picture",
                                        [&program, options] { return renderGraph(*options, program.err); });
  render->add_option("graph", options->graph, "the graph file (JSON)")->required();
  render->add_option("-o,--output", options->picture, "the picture to write: FILE.png or FILE.svg")
      ->required()
      ->type_name("FILE");
  render->add_option("--scale", options->scale, "draw S times as large (default 1)")
      ->check(CLI::Range(0.1, 16.0))
      ->type_name("S");
  addPluginOption(*render, options->plugins);
}
