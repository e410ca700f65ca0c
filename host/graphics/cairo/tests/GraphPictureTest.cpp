// Pictures of whole graphs with the real plug-ins: the socket client's lamp in each of its three
// states, the tracker's label, links between the points the modules give, and the same shapes
// in an SVG of the same graph.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "JPictureFile.h"
#include "CanvasRenderer.h"
#include "JClassRegistry.h"
#include "GraphFile.h"
#include "JException.h"
#include "JInetAddress.h"
#include "JServerSocket.h"
#include "JSocketOutputStream.h"
#include "PluginLoader.h"
#include "Runtime.h"
#include "JSocket.h"
#include "TemporaryFolder.h"
#include "JTestSupport.h"
#include "PictureReader.h"

using namespace jhost;

namespace {

using jtest::picture::near;
using jtest::picture::PngPixels;
using jtest::picture::readSvgShapes;
using jtest::picture::SvgShape;
using std::chrono::milliseconds;

void loadPluginsOnce() {
  static const bool loaded = [] {
    PluginLoader::loadFolder(JHOST_PLUGIN_FOLDER, nullptr);
    jtest::registerTestModules();
    return true;
  }();
  (void)loaded;
}

std::string render(Runtime& runtime, const std::string& path, double scale = 1) {
  const CanvasView view = CanvasRenderer::fit(runtime, scale);
  JPictureFile::write(path, view.width, view.height, 12 * scale,
                      [&](JGraphics& g) { CanvasRenderer::paint(runtime, view, g); });
  return path;
}

// The middle of the lamp: a square of side depth2, set in by depth2 from the extent's corner.
JFPoint lampCentre(JModuleObj& module, const CanvasView& view) {
  const JRect extent = module.getIExtent(view.dx, view.dy, view.scale);
  const double d = JModuleObj::depth2;
  return JFPoint(extent.x + d + d / 2, extent.y + d + d / 2);
}

// A listener on 127.0.0.1 that accepts one connection and sends `greeting` (nothing when
// empty), then holds the connection open until it goes.
class Listener {
 public:
  explicit Listener(std::string greeting)
      : server_(JInetAddress(JString("127.0.0.1", 0)), 0), greeting_(std::move(greeting)) {
    thread_ = std::thread([this] {
      try {
        JSocket socket;
        while (!server_.accept(socket, 50)) {
          if (closing_) return;
        }
        connection_ = socket;
        if (!greeting_.empty()) {
          JSocketOutputStream out(socket);
          JBlock bytes(static_cast<int>(greeting_.size()), greeting_.data(), 2);
          out.write(bytes);
        }
      } catch (JException* e) {
        delete e;
      }
    });
  }
  ~Listener() {
    closing_ = true;
    server_.close();
    thread_.join();
    connection_.close();
  }
  int port() const { return server_.localPort(); }

 private:
  JServerSocket server_;
  std::string greeting_;
  std::atomic<bool> closing_{false};
  JSocket connection_;
  std::thread thread_;
};

class GraphPictureTest : public ::testing::Test {
 protected:
  void SetUp() override { loadPluginsOnce(); }
  jtest::TemporaryFolder folder_{"jhost-picture"};
};

// A graph of a switch "on" and a socket client "net" at (100, 50) pointed at 127.0.0.1:`port`,
// the switch linked to the client's enable.
std::string clientGraph(int port) {
  return R"G({"format": "jhost-graph", "version": 1, "modules": [
      {"name": "on", "class": "JTestSourceObj", "position": [100, 200]},
      {"name": "net", "class": "JNetClientObj", "position": [100, 50],
       "content": {"address": "127.0.0.1", "port": )G" +
         std::to_string(port) + R"G(, "N": 1}}],
    "links": [{"from": "on.0", "to": "net.enable(logical)"}]})G";
}

TEST_F(GraphPictureTest, LampShowsEachConnectionState) {
  ASSERT_TRUE(JClassRegistry::instance().contains("JNetClientObj")) << "plug-in not built";
  Listener silent("");        // accepts, never says its channel count: stays connecting
  Listener greeting("\x02");  // says two channels: connected
  struct Case {
    const char* state;
    int port;
    bool enable;
    JColor lamp;
  };
  const Case cases[] = {
      {"idle", silent.port(), false, JColor::red.darker()},
      {"connecting", silent.port(), true, JColor::yellow},
      {"connected", greeting.port(), true, JColor::red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Runtime runtime;
    GraphFile::loadText(clientGraph(c.port), "lamp.json", runtime);
    if (c.enable) dynamic_cast<JTestSourceObj&>(*runtime.find("on")).send(0, 1);
    JModuleObj& net = *runtime.find("net");
    const std::string path = folder_.path(std::string(c.state) + ".png");
    // The worker changes the state in its own time: draw until the lamp shows it.
    JColor seen;
    const bool shows = jtest::eventually([&] {
      runtime.runPending();
      render(runtime, path);
      const JFPoint lamp = lampCentre(net, CanvasRenderer::fit(runtime, 1));
      seen = PngPixels(path).at(lamp.x, lamp.y);
      return seen == c.lamp;
    });
    EXPECT_TRUE(shows) << "lamp is (" << seen.r << "," << seen.g << "," << seen.b << ")";
    net.close();
  }
}


// A source at (40, 100) and a sink at (240, 100), both with the default faces (one port in the
// middle of the right and the left edge), so the link between them is level; and a tracker.
const char* kLinkedGraph = R"G({"format": "jhost-graph", "version": 1, "modules": [
    {"name": "source", "class": "JTestSourceObj", "position": [40, 100]},
    {"name": "sink", "class": "JTestSinkObj", "position": [240, 100]},
    {"name": "tracker", "class": "JTrackerObj", "position": [40, 260], "content": {"numberSensors": 1}},
    {"name": "far", "class": "JTestSinkObj", "position": [300, 400]}],
  "links": [{"from": "source.0", "to": "sink.0"}, {"from": "tracker.x", "to": "far.0"}]})G";

TEST_F(GraphPictureTest, LinksRunBetweenThePointsTheModulesGive) {
  Runtime runtime;
  GraphFile::loadText(kLinkedGraph, "linked.json", runtime);
  const PngPixels png(render(runtime, folder_.path("links.png")));
  const CanvasView view = CanvasRenderer::fit(runtime, 1);
  ASSERT_EQ(runtime.links().size(), 2u);
  for (const JLinkObj* link : runtime.links()) {
    const JFPoint from = CanvasRenderer::outputEnd(*link, view);
    const JFPoint to = CanvasRenderer::inputEnd(*link, view);
    SCOPED_TRACE(link->from->name() + " -> " + link->to->name());
    // Each end is the module's own point, on its edge.
    const JRect source = link->from->getIExtent(view.dx, view.dy, 1);
    const JRect destination = link->to->getIExtent(view.dx, view.dy, 1);
    EXPECT_EQ(from, view.toDevice(link->from->outputPoint(link->fromPort, const_cast<JLinkObj&>(*link))));
    EXPECT_GE(from.x, source.x + source.width - 1);
    EXPECT_LE(to.x, destination.x + 1);
    // Ink all along the line between the faces, none beside its middle.
    for (double t : {0.2, 0.5, 0.8}) {
      const JColor c = png.at(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
      EXPECT_TRUE(c.r < 160 && c.g < 160 && c.b < 160) << "t " << t;
    }
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    const double nx = -(to.y - from.y) / length * 6, ny = (to.x - from.x) / length * 6;
    const JFPoint middle((from.x + to.x) / 2, (from.y + to.y) / 2);
    EXPECT_EQ(png.at(middle.x + nx, middle.y + ny), JColor::white);
    EXPECT_EQ(png.at(middle.x - nx, middle.y - ny), JColor::white);
  }
}

TEST_F(GraphPictureTest, TrackerFaceShowsItsLabelAndEveryModuleItsName) {
  Runtime runtime;
  GraphFile::loadText(kLinkedGraph, "linked.json", runtime);
  const PngPixels png(render(runtime, folder_.path("faces.png")));
  const CanvasView view = CanvasRenderer::fit(runtime, 1);
  JModuleObj& tracker = *runtime.find("tracker");
  const JRect extent = tracker.getIExtent(view.dx, view.dy, 1);
  const int d = JModuleObj::depth2;
  const JRect content(extent.x + d, extent.y + d, extent.width - 2 * d, extent.height - 2 * d);
  // "Polhemus": dark ink across most of the content's width, centred in it.
  EXPECT_GT(png.countDark(content), 60);
  const auto [first, last] = png.darkColumns(content);
  EXPECT_GT(last - first, 40);
  EXPECT_NEAR((first + last) / 2.0, content.x + content.width / 2.0, 4);
  // The face's ground is the host's, not left white.
  EXPECT_EQ(png.at(content.x + 2, content.y + 2), JColor(232, 232, 232));
  for (const std::string& name : runtime.moduleNames()) {
    EXPECT_GT(png.countDark(CanvasRenderer::nameBox(*runtime.find(name), view)), 15) << name;
  }
}

TEST_F(GraphPictureTest, ScaleGrowsThePictureAndItsFaces) {
  Runtime runtime;
  GraphFile::loadText(kLinkedGraph, "linked.json", runtime);
  const CanvasView one = CanvasRenderer::fit(runtime, 1);
  const CanvasView two = CanvasRenderer::fit(runtime, 2);
  const PngPixels png(render(runtime, folder_.path("double.png"), 2));
  EXPECT_EQ(png.width(), two.width);
  EXPECT_NEAR(two.width - 48, 2 * (one.width - 48), 2);
  const JRect extent = runtime.find("sink")->getIExtent(two.dx, two.dy, 2);
  EXPECT_EQ(extent.width, 2 * 96);
  EXPECT_EQ(png.at(extent.x + extent.width / 2, extent.y + extent.height - 10), JColor(232, 232, 232));
}

TEST_F(GraphPictureTest, SvgOfAGraphHoldsTheSameLampLinksAndLabels) {
  Listener silent("");
  Runtime runtime;
  GraphFile::loadText(kLinkedGraph, "linked.json", runtime);
  GraphFile::loadText(clientGraph(silent.port()), "lamp.json", runtime);
  const std::string png = folder_.path("graph.png");
  const std::string svg = folder_.path("graph.svg");
  render(runtime, png);
  render(runtime, svg);
  const CanvasView view = CanvasRenderer::fit(runtime, 1);
  const std::vector<SvgShape> shapes = readSvgShapes(svg);

  // The idle lamp: one filled square of dark red at the lamp's place, as in the PNG.
  const JFPoint lamp = lampCentre(*runtime.find("net"), view);
  EXPECT_EQ(PngPixels(png).at(lamp.x, lamp.y), JColor::red.darker());
  int lamps = 0;
  for (const SvgShape& shape : shapes) {
    if (shape.kind != SvgShape::FILL || !near(shape.color, JColor::red.darker(), 2)) continue;
    ++lamps;
    ASSERT_FALSE(shape.points.empty());
    EXPECT_NEAR(shape.points[0].x, lamp.x - JModuleObj::depth2 / 2.0, 0.01);
    EXPECT_NEAR(shape.points[0].y, lamp.y - JModuleObj::depth2 / 2.0, 0.01);
  }
  EXPECT_EQ(lamps, 1);

  // Every link is one stroke from its output point to its input point.
  std::vector<SvgShape> strokes;
  for (const SvgShape& shape : shapes) {
    if (shape.kind == SvgShape::STROKE) strokes.push_back(shape);
  }
  ASSERT_EQ(strokes.size(), runtime.links().size());
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    const JLinkObj& link = *runtime.links()[i];
    ASSERT_EQ(strokes[i].points.size(), 2u);
    EXPECT_NEAR(strokes[i].points[0].x, CanvasRenderer::outputEnd(link, view).x, 0.01);
    EXPECT_NEAR(strokes[i].points[0].y, CanvasRenderer::outputEnd(link, view).y, 0.01);
    EXPECT_NEAR(strokes[i].points[1].x, CanvasRenderer::inputEnd(link, view).x, 0.01);
    EXPECT_NEAR(strokes[i].points[1].y, CanvasRenderer::inputEnd(link, view).y, 0.01);
  }

  // Text as text: "Polhemus" inside the tracker's face.
  const JRect face = runtime.find("tracker")->getIExtent(view.dx, view.dy, 1);
  int inFace = 0;
  for (const SvgShape& shape : shapes) {
    if (shape.kind != SvgShape::TEXT || shape.text != "Polhemus") continue;
    const JFPoint at = shape.points[0];
    if (at.x >= face.x && at.x < face.x + face.width && at.y >= face.y && at.y < face.y + face.height) ++inFace;
  }
  EXPECT_EQ(inFace, 1);
}

}  // namespace
