// The live page in a real browser: headless Chromium loads the page of a running graph and the
// test reads what it shows through the browser's DevTools protocol. The socket client's lamp is
// yellow while it finds no peer, red once a jnetpeer on loopback starts, yellow again when the
// peer stops; the tracker's value labels change and its plot lines grow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "BrowserSession.h"
#include "GraphFile.h"
#include "JModuleObj.h"
#include "NetPeer.h"
#include "PluginLoader.h"
#include "RunMonitor.h"
#include "Runtime.h"
#include "LiveView.h"
#include "ViewState.h"

using namespace jhost;

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A simulated tracker feeding the tracker module (continuous data on), and a socket client
// enabled at start and pointed at 127.0.0.1:`port`.
std::string viewGraph(int port) {
  return R"G({"format": "jhost-graph", "version": 1, "modules": [
      {"name": "sim", "class": "JSimTrackerObj", "position": [40, 200],
       "content": {"stations": 2, "rate": 20, "chunk": 0, "seed": 5}},
      {"name": "tracker", "class": "JTrackerObj", "position": [240, 200], "content": {"numberSensors": 2}},
      {"name": "continuous", "class": "JToggleObj", "position": [200, 60], "content": {"value": 1}},
      {"name": "enable", "class": "JToggleObj", "position": [420, 60], "content": {"value": 1}},
      {"name": "net", "class": "JNetClientObj", "position": [460, 200],
       "content": {"address": "127.0.0.1", "port": )G" +
         std::to_string(port) + R"G(, "N": 1}}],
    "links": [{"from": "tracker.command", "to": "sim.command"}, {"from": "sim.data", "to": "tracker.data"},
              {"from": "continuous.value", "to": "tracker.continuous data enabled"},
              {"from": "enable.value", "to": "net.enable(logical)"},
              {"from": "tracker.datablock", "to": "net.in-0"}]})G";
}

// Runs the graph with its live view on a host thread of its own, as jhost run --view does.
class RunningGraph {
 public:
  explicit RunningGraph(int peerPort) {
    std::promise<std::string> ready;
    std::future<std::string> url = ready.get_future();
    host_ = std::thread([this, peerPort, &ready] {
      Runtime runtime;
      RunMonitor* watching = nullptr;
      std::unique_ptr<RunMonitor> monitor;
      std::unique_ptr<LiveView> view;
      try {
        GraphFile::loadText(viewGraph(peerPort), "view.json", runtime);
        monitor = std::make_unique<RunMonitor>(runtime);
        view = LiveView::open(runtime, *monitor, "127.0.0.1:0");
        watching = monitor.get();
      } catch (const std::exception&) {
        ready.set_exception(std::current_exception());
        return;
      }
      runtime.setObserver(watching);
      ready.set_value(view->url());
      while (!stop_) runtime.runFor(milliseconds(50));
      view->stop();
      // The modules go before the monitor and the view that take their last repaints.
      for (const std::string& name : runtime.moduleNames()) runtime.remove(name);
      runtime.setObserver(nullptr);
    });
    url_ = url.get();
  }
  ~RunningGraph() { stop(); }
  // Ends the run as --for does: the view tells its pages, then goes.
  void stop() {
    stop_ = true;
    if (host_.joinable()) host_.join();
  }
  const std::string& url() const { return url_; }

 private:
  std::atomic<bool> stop_{false};
  std::thread host_;
  std::string url_;
};

// The fill of the lamp: the one depth2-sided square set in by depth2 from the face's corner.
const std::string kLamp = R"JS(((d) => {
  const face = view.modules.get("net");
  if (!face) return "no face";
  const x = String(face.extent[0] + d), y = String(face.extent[1] + d);
  const lamp = [...document.querySelectorAll("#module-net rect")].find(r =>
    r.getAttribute("x") === x && r.getAttribute("y") === y && r.getAttribute("width") === String(d));
  return lamp ? lamp.getAttribute("fill") : "no lamp";
})()JS" + std::to_string(JModuleObj::depth2) + ")";

jnetpeer::PeerOptions peerOn(int port) {
  jnetpeer::PeerOptions options;
  options.port = port;
  options.channels = 1;
  return options;
}

class LiveViewBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_ = BrowserSession::findBrowser();
    if (browser_.empty()) GTEST_SKIP() << "no chromium on PATH (scripts/setup.sh installs it)";
    PluginLoader::loadFolder(JHOST_PLUGIN_FOLDER, nullptr);
    // The tracker reads its profile from the current folder.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(std::string(JHOST_SOURCE_DIR) + "/examples");
  }
  void TearDown() override {
    if (!previous_.empty()) std::filesystem::current_path(previous_);
  }
  std::string browser_;
  std::filesystem::path previous_;
};

TEST_F(LiveViewBrowserTest, PageFollowsTheLampTheValuesAndThePlots) {
  // A free port for the peer: taken by a peer that stops at once, so that the client finds no
  // one there until the test starts the peer again.
  int port = 0;
  {
    jnetpeer::NetPeer probe(peerOn(0));
    port = probe.start();
  }
  RunningGraph graph(port);
  BrowserSession page(browser_, graph.url());

  EXPECT_EQ(page.waitFor(kLamp, "#ffff00", seconds(15)), "#ffff00") << "enabled, no peer yet: yellow";

  const char* label = R"JS((document.getElementById("label-tracker-2")?.textContent ?? ""))JS";
  ASSERT_EQ(page.waitFor(std::string(label) + " !== \"\"", true, seconds(10)), true) << "a label for x";
  const std::string first = page.evaluate(label).get<std::string>();
  const char* points = R"JS(((document.getElementById("plot-tracker-1-x")?.getAttribute("points") ?? "")
      .split(" ").filter(p => p).length))JS";
  const int pointsBefore = page.waitFor(std::string(points) + " > 2", true, seconds(10)) == true
                               ? page.evaluate(points).get<int>()
                               : 0;
  EXPECT_GT(pointsBefore, 2) << "the x plot has a line";

  auto peer = std::make_unique<jnetpeer::NetPeer>(peerOn(port));
  peer->start();
  EXPECT_EQ(page.waitFor(kLamp, "#ff0000", seconds(10)), "#ff0000") << "connected: red";
  peer.reset();
  EXPECT_EQ(page.waitFor(kLamp, "#ffff00", seconds(10)), "#ffff00") << "peer gone, connecting again: yellow";

  EXPECT_EQ(page.waitFor(std::string(label) + " !== " + nlohmann::json(first).dump(), true, seconds(10)), true)
      << "the tracker's x label changes from " << first;
  const std::string grown = std::string(points) + " >= " + std::to_string(pointsBefore + 10);
  EXPECT_EQ(page.waitFor(grown, true, seconds(10)), true)
      << "the plot's line grows from " << pointsBefore << " points to " << page.evaluate(points);
  EXPECT_NE(page.evaluate(R"JS(document.getElementById("run-state").textContent)JS"), "connecting");
  // What the page looked like, for whoever reads a failure (or wants to see it).
  page.screenshot((std::filesystem::path(JHOST_BUILD_DIR) / "live-view.png").string(), 1366, 768);
}

// What a person reads on the page: value labels that never cover one another, a legend of the
// port colours and of every plotted line, each port named on pointing, a layout that fits a
// 1366 px wide window, and the end of the run.
TEST_F(LiveViewBrowserTest, PageIsReadableAndSaysWhenTheRunEnded) {
  int port = 0;
  {
    jnetpeer::NetPeer probe(peerOn(0));
    port = probe.start();
  }
  RunningGraph graph(port);
  BrowserSession page(browser_, graph.url());
  page.setViewport(1366, 768);
  ASSERT_EQ(page.waitFor(R"JS((document.getElementById("label-tracker-2")?.textContent ?? "") !== "")JS", true,
                         seconds(10)),
            true);
  ASSERT_EQ(page.waitFor(R"JS((document.getElementById("label-sim-0")?.textContent ?? "") !== "")JS", true, seconds(10)),
            true);

  // The tracker's 14 outputs (12 of them the two sensors') are too many to set beside it: once
  // the labels are laid out, a summary stands there instead.
  EXPECT_EQ(page.waitFor(R"JS(/^1[2-4] values: point at it$/.test(document.getElementById("summary-tracker")?.textContent ?? ""))JS",
                         true, seconds(10)),
            true);
  // Every label shown, and the summary, against every other.
  const char* overlaps = R"JS((() => {
    const shown = [...document.querySelectorAll("#labels text")].filter(t =>
      t.textContent && !t.classList.contains("tucked")).map(t => t.getBoundingClientRect());
    let meeting = 0;
    for (let i = 0; i < shown.length; ++i) for (let j = i + 1; j < shown.length; ++j) {
      const a = shown[i], b = shown[j];
      if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) ++meeting;
    }
    return [shown.length, meeting];
  })())JS";
  EXPECT_EQ(page.waitFor(std::string(overlaps) + "[0] >= 2", true, seconds(10)), true)
      << "the simulated tracker's chunk and the tracker's summary are shown";
  EXPECT_EQ(page.evaluate(overlaps)[1].get<int>(), 0) << "label boxes that meet";

  EXPECT_THAT(page.evaluate(R"JS(document.getElementById("legend").textContent)JS").get<std::string>(),
              ::testing::AllOf(::testing::HasSubstr("integer"), ::testing::HasSubstr("bytes or block")));
  const nlohmann::json lines = page.evaluate(
      R"JS([...document.querySelectorAll("#plots-tracker .legend .entry")].map(e => e.textContent))JS");
  EXPECT_THAT(lines.get<std::vector<std::string>>(),
              ::testing::IsSupersetOf({"sensor 1 x", "sensor 2 z", "sensor 1 azimuth", "sensor 2 roll", "sensor 2"}));
  EXPECT_EQ(page.evaluate(R"JS(document.querySelector('#ports-tracker [data-port="output-2"] title').textContent)JS"),
            "tracker output 2 \"x\": integer");
  EXPECT_EQ(page.evaluate(R"JS(document.querySelector('#ports-net [data-port="input-2"] title').textContent)JS"),
            "net input 2 \"in-0\": bytes");

  // Nothing is cut off or needs a scroll sideways in a 1366 px window.
  EXPECT_LE(page.evaluate("document.documentElement.scrollWidth").get<int>(), 1366);
  EXPECT_LE(page.evaluate(R"JS(document.getElementById("plots").getBoundingClientRect().right)JS").get<double>(), 1366);

  graph.stop();
  EXPECT_EQ(page.waitFor(R"JS(document.getElementById("run-state").textContent)JS", "ended", seconds(10)), "ended");
  EXPECT_THAT(page.evaluate(R"JS(document.getElementById("stream").textContent)JS").get<std::string>(),
              ::testing::HasSubstr("the run is over"));
}

}  // namespace
