// The editor's speed as its user sees it, with the browser's own clock (performance.now) in
// headless Chromium, every gesture a real mouse event:
//   edit   on a graph of EDIT_MODULES modules, a face dragged and dropped EDITS times: from the
//          move request to the page having drawn what the server's answer says changed (the
//          page's own record, editor.timings). Baseline in the same run: a request the server
//          answers without changing anything (/api/check-link), from the same page. Also what a
//          page that missed a change pays: the whole graph fetched and compared.
//   drag   on a graph of DRAG_MODULES modules, a face dragged through MOVES mouse moves: the
//          time between animation frames while dragging, and each move's round trip through
//          the browser. Baseline in the same run: the same moves over empty canvas.
// Figures are printed, never judged: a ratio near 1 for the drag means the page redraws only
// what moved.
//
//   editor_page_bench [EDIT_MODULES] [DRAG_MODULES] [EDITS] [MOVES]
// With JHOST_BENCH_SCREENSHOT=FOLDER it also writes what each page showed, once the edits or
// the drag were done, as edit.png and drag.png there.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchCommandLine.h"
#include "BrowserSession.h"
#include "EditorSession.h"
#include "TemporaryFolder.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using Point = BrowserSession::Point;

constexpr int kColumns = 25;

// `count` toggles in a grid, each odd one linked from the one before it.
std::string gridGraph(int count) {
  Json modules = Json::array(), links = Json::array();
  for (int i = 0; i < count; ++i) {
    const std::string name = "t" + std::to_string(i);
    modules.push_back({{"name", name}, {"class", "JToggleObj"},
                       {"position", {20 + (i % kColumns) * 90, 20 + (i / kColumns) * 70}}, {"content", {{"value", i % 2}}}});
    if (i % 2 == 1) links.push_back({{"from", "t" + std::to_string(i - 1) + ".value"}, {"to", name + ".toggle"}});
  }
  return Json{{"format", "jhost-graph"}, {"version", 1}, {"modules", modules}, {"links", links}}.dump(1);
}

struct Summary {
  double median = 0, p90 = 0, longest = 0;
};

Summary summarize(std::vector<double> values) {
  Summary s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.median = values[values.size() / 2];
  s.p90 = values[std::min(values.size() - 1, values.size() * 9 / 10)];
  s.longest = values.back();
  return s;
}

std::vector<double> numbers(const Json& array) {
  std::vector<double> out;
  for (const Json& v : array) out.push_back(v.get<double>());
  return out;
}

// Opens the editor on `modules` toggles and waits until every face is drawn.
struct OpenGraph {
  OpenGraph(const jtest::TemporaryFolder& folder, int modules, const std::string& browser)
      : jhost("edit", folder.write("grid-" + std::to_string(modules) + ".json", gridGraph(modules))),
        page(jhost.openPage(browser)) {
    page->setViewport(1600, 1000);
    const std::string ready = "!!(editor.graph && editor.graph.modules.length === " + std::to_string(modules) +
                              " && typeof view !== 'undefined' && view.modules.size === " + std::to_string(modules) + ")";
    if (page->waitFor(ready, true, std::chrono::seconds(60)) != true) {
      throw std::runtime_error("the editor did not show " + std::to_string(modules) + " modules: " + jhost.err());
    }
  }
  EditorSession jhost;
  std::unique_ptr<BrowserSession> page;
};

std::string face(const std::string& name) { return editorpage::face(name); }

void screenshotIfAsked(BrowserSession& page, const std::string& file) {
  const char* folder = std::getenv("JHOST_BENCH_SCREENSHOT");
  if (folder == nullptr || *folder == '\0') return;
  page.screenshot(std::string(folder) + "/" + file, 1600, 1000);
}

// The median of `count` runs of the asynchronous JavaScript `body`, timed in the page.
double pageMedian(BrowserSession& page, int count, const std::string& body) {
  const Json times = page.evaluate("(async () => { const times = []; for (let i = 0; i < " + std::to_string(count) +
                                       "; ++i) { const t = performance.now(); " + body +
                                       " times.push(performance.now() - t); } return times; })()",
                                   std::chrono::seconds(120));
  return summarize(numbers(times)).median;
}

void benchEdit(const jtest::TemporaryFolder& folder, const std::string& browser, int modules, int edits) {
  OpenGraph graph(folder, modules, browser);
  BrowserSession& page = *graph.page;
  std::vector<double> editTimes, answerTimes;
  for (int i = 0; i < edits; ++i) {
    // Modules inside the grid and in view: a move there leaves the canvas's bounds as they are.
    const std::string name = "t" + std::to_string(kColumns * 2 + 1 + i % 5);
    const Point from = page.centerOf(face(name));
    const int before = page.evaluate("editor.timings.length").get<int>();
    page.drag(from, {from.x + (i % 2 == 0 ? 12 : -12), from.y}, 3);
    if (page.waitFor("editor.timings.length > " + std::to_string(before), true, std::chrono::seconds(20)) != true) {
      throw std::runtime_error("a move of " + name + " got no answer: the page says " +
                               page.evaluate("document.getElementById('editor-status').textContent").dump());
    }
    const Json timing = page.evaluate("editor.timings[editor.timings.length - 1]");
    editTimes.push_back(timing.at("ms").get<double>());
    answerTimes.push_back(timing.at("answeredMs").get<double>());
  }
  const double bare = pageMedian(page, edits, "await editorApi.post('/api/check-link', {from: 't0.0', to: 't2.0'});");
  const double fetchGraph = pageMedian(page, edits, "await (await fetch('/api/graph')).text();");
  page.evaluate("window.benchGraphText = JSON.stringify(editor.graph); true");
  const double diff = pageMedian(page, edits, "editor.canvas.applyGraph(JSON.parse(benchGraphText));");
  const double postOnly = pageMedian(page, edits, "await editorApi.post('/api/edit', {ops: [{op: 'move', name: 't55', x: 500 + i, y: 170}]});");
  screenshotIfAsked(page, "edit.png");
  const Summary edit = summarize(editTimes), answer = summarize(answerTimes);
  std::printf("edit on %d modules, move request to page redrawn: median %.1f ms, p90 %.1f ms, longest %.1f ms (%d edits)\n",
              modules, edit.median, edit.p90, edit.longest, edits);
  std::printf("  its parts: the edit's answer, which carries what changed, %.1f ms (%.1f ms for the same request sent"
              " from a script, no mouse); then the page patches it in and draws the next frame\n",
              answer.median, postOnly);
  std::printf("  a page that missed a change fetches the whole graph instead: %.1f ms, and compares it with its own %.1f ms\n",
              fetchGraph, diff);
  std::printf("  baseline, a request that changes nothing: median %.2f ms; ratio %.1f\n", bare,
              bare > 0 ? edit.median / bare : 0.0);
}

// Frame intervals and move round trips while the mouse goes through `moves` steps from `from`,
// the button held when `press`.
struct Motion {
  std::vector<double> frames;
  std::vector<double> moves;
};

Motion sweep(BrowserSession& page, Point from, int moves, bool press) {
  page.evaluate("window.benchFrames = []; window.benchRecording = true; { let last = performance.now();"
                " const frame = (t) => { benchFrames.push(t - last); last = t; if (benchRecording) requestAnimationFrame(frame); };"
                " requestAnimationFrame(frame); } true");
  Motion motion;
  page.mouse("mouseMoved", from);
  if (press) page.mouse("mousePressed", from);
  for (int i = 1; i <= moves; ++i) {
    const Point to = {from.x + 200.0 * i / moves, from.y + 120.0 * i / moves};
    const auto started = Clock::now();
    page.mouse("mouseMoved", to);
    motion.moves.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  }
  if (press) page.mouse("mouseReleased", {from.x + 200.0, from.y + 120.0});
  motion.frames = numbers(page.evaluate("benchRecording = false; benchFrames.slice(1)"));
  return motion;
}

void benchDrag(const jtest::TemporaryFolder& folder, const std::string& browser, int modules, int moves) {
  OpenGraph graph(folder, modules, browser);
  BrowserSession& page = *graph.page;
  // Empty canvas below the grid for the baseline.
  const Json below = page.evaluate("(r => [r.left + 40, r.bottom - 200])(document.getElementById('canvas').getBoundingClientRect())");
  const Motion idle = sweep(page, {below[0].get<double>(), std::min(below[1].get<double>(), 700.0)}, moves, false);
  const Motion drag = sweep(page, page.centerOf(face("t26")), moves, true);
  screenshotIfAsked(page, "drag.png");
  const Summary idleFrames = summarize(idle.frames), dragFrames = summarize(drag.frames);
  const Summary idleMoves = summarize(idle.moves), dragMoves = summarize(drag.moves);
  std::printf("drag on %d modules, %d moves: frames median %.1f ms, p90 %.1f ms, longest %.1f ms (%zu frames)\n", modules,
              moves, dragFrames.median, dragFrames.p90, dragFrames.longest, drag.frames.size());
  std::printf("  baseline, the same moves over empty canvas: frames median %.1f ms, longest %.1f ms; ratio %.2f\n",
              idleFrames.median, idleFrames.longest, idleFrames.median > 0 ? dragFrames.median / idleFrames.median : 0.0);
  std::printf("  each move through the browser: median %.2f ms while dragging, %.2f ms over empty canvas; ratio %.2f\n",
              dragMoves.median, idleMoves.median, idleMoves.median > 0 ? dragMoves.median / idleMoves.median : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  long editModules = 1000, dragModules = 500, edits = 30, moves = 120;
  benchcommandline::read(argc, argv, "editor_page_bench [EDIT_MODULES] [DRAG_MODULES] [EDITS] [MOVES]",
                         {{30, 5000, &editModules}, {30, 5000, &dragModules}, {1, 1000, &edits}, {10, 10000, &moves}});
  const std::string browser = BrowserSession::findBrowser();
  if (browser.empty()) {
    std::fprintf(stderr, "editor_page_bench: no chromium on PATH (scripts/setup.sh installs it)\n");
    return 1;
  }
  try {
    jtest::TemporaryFolder folder("jhost-editor-bench");
    benchEdit(folder, browser, static_cast<int>(editModules), static_cast<int>(edits));
    benchDrag(folder, browser, static_cast<int>(dragModules), static_cast<int>(moves));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "editor_page_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
