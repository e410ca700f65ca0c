#include "RenderCommand.h"

#include <filesystem>
#include <memory>

#include "JPictureFile.h"
#include "CanvasRenderer.h"
#include "JException.h"
#include "GraphFile.h"
#include "GraphFolder.h"
#include "Runtime.h"
#include "JhostProgram.h"

namespace jhost {

namespace {

// A picture beyond this many pixels would take gigabytes; the scale is then too large.
constexpr double kMostPixels = 64.0 * 1024 * 1024;
// Text of the faces at scale 1 is at most this high, and grows with the scale.
constexpr double kLargestText = 12;

void fail(std::ostream& err, const std::string& reason) { err << "jhost: " << reason << std::endl; }

}  // namespace

int renderGraph(const RenderOptions& given, std::ostream& err) {
  RenderOptions options = given;
  try {
    JPictureFile::formatOf(options.picture);  // before the graph is read
  } catch (const JPictureError& e) {
    fail(err, e.what());
    return 1;
  }
  // The picture is named from where jhost started; the graph is built in its own folder.
  options.picture = absoluteFromHere(options.picture);
  const std::filesystem::path folder = std::filesystem::path(options.picture).parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    fail(err, "cannot write picture '" + given.picture + "': no folder '" +
                  std::filesystem::path(given.picture).parent_path().string() + "'");
    return 1;
  }
  if (!loadPlugins(options.plugins, err)) return 1;
  auto runtime = std::make_unique<Runtime>();
  try {
    const std::string text = GraphFile::readFile(options.graph);
    std::string problem;
    if (!enterGraphFolder(options.graph, options.folder, &problem)) {
      fail(err, problem);
      return 1;
    }
    // Built as check builds it: no module starts, so none opens a device, a socket or a file,
    // starts a thread or prints; each face shows its module as read from the file.
    std::vector<std::string> warnings;
    const std::vector<GraphFileError> problems = GraphFile::checkText(text, options.graph, *runtime, &warnings);
    for (const std::string& warning : warnings) err << "jhost: warning: " << warning << std::endl;
    for (const GraphFileError& refused : problems) fail(err, refused.what());
    if (!problems.empty()) return 1;
    const CanvasView view = CanvasRenderer::fit(*runtime, options.scale);
    if (static_cast<double>(view.width) * view.height > kMostPixels) {
      fail(err, "a picture of " + std::to_string(view.width) + " x " + std::to_string(view.height) +
                    " pixels is too large: give a smaller --scale");
      return 1;
    }
    JPictureFile::write(options.picture, view.width, view.height, kLargestText * options.scale,
                        [&](JGraphics& g) { CanvasRenderer::paint(*runtime, view, g); });
    runtime.reset();
    JPictureFile::releaseSharedCaches();
    err << "jhost: drew " << given.picture << " (" << view.width << " x " << view.height << ")" << std::endl;
    return 0;
  } catch (const std::exception& e) {
    fail(err, e.what());
  } catch (JException* e) {
    fail(err, JException::adopt(e)->message());
  }
  return 1;
}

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
  addFolderOption(*render, options->folder);
  addPluginOption(*render, options->plugins);
}

}  // namespace jhost
