// The editor on a graph of MODULES modules (toggles each switching a timer, on a grid), served
// with no page open, as `jhost edit` serves it:
//   graph    GET /api/graph's work: the whole graph described for the page
//   edit     one move applied through the editor, the view redrawing what changed and telling
//            the pages (the "graph" event), as POST /api/edit does on the host thread
//   save     the graph's file written as text (GraphFile::saveText), the baseline: one pass
//            over every module that asks each for its settings
// Each prints its best time over the rounds and its time against save's. The page's share of
// "an edit reaches the page within 50 ms" is the browser test's to measure; this is the
// server's.
//
//   editor_bench [MODULES 2 to 100000] [ROUNDS 1 to 1000] [print]
// With "print" it writes the generated graph to stdout instead, for a browser test to open.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "BenchCommandLine.h"
#include "GraphEditor.h"
#include "GraphFile.h"
#include "EditorFolder.h"
#include "GraphModel.h"
#include "JDebugChannel.h"
#include "LiveView.h"
#include "MessageLog.h"
#include "PluginLoader.h"
#include "RunMonitor.h"
#include "ViewState.h"
#include "Runtime.h"

using namespace jhost;

namespace {

using Clock = std::chrono::steady_clock;

std::string generatedGraph(int modules) {
  std::string text = R"({"format": "jhost-graph", "version": 1, "modules": [)";
  std::string links;
  const int pairs = modules / 2;
  for (int i = 0; i < pairs; ++i) {
    const int x = 40 + (i % 20) * 260, y = 40 + (i / 20) * 120;
    text += std::string(i == 0 ? "" : ",") + "\n  {\"name\": \"switch-" + std::to_string(i) +
            "\", \"class\": \"JToggleObj\", \"position\": [" + std::to_string(x) + ", " + std::to_string(y) +
            "], \"content\": {\"value\": 0}},\n  {\"name\": \"clock-" + std::to_string(i) +
            "\", \"class\": \"JTimerObj\", \"position\": [" + std::to_string(x + 120) + ", " + std::to_string(y) +
            "], \"content\": {\"period\": 1000}}";
    links += std::string(i == 0 ? "" : ",") + "\n  {\"from\": \"switch-" + std::to_string(i) + ".value\", \"to\": \"clock-" +
             std::to_string(i) + ".0\"}";
  }
  return text + "],\n\"links\": [" + links + "]}\n";
}

double millisecondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  long modulesAsked = 1000, roundsAsked = 20;
  bool print = false;
  benchcommandline::read(argc, argv, "editor_bench [MODULES 2 to 100000] [ROUNDS 1 to 1000] [print]",
                         {{2, 100000, &modulesAsked}, {1, 1000, &roundsAsked}}, {{"print", &print}});
  const std::string graph = generatedGraph(static_cast<int>(modulesAsked));
  if (print) {
    std::fputs(graph.c_str(), stdout);
    return 0;
  }
  JDebugChannel::capture([](const std::string&, const std::string&) {});
  PluginLoader::loadFolder(JHOST_PLUGIN_FOLDER, nullptr);
  const ClassCatalog catalog = ClassCatalog::learn();

  Runtime runtime;
  GraphFile::loadText(graph, "generated.json", runtime);
  runtime.runPending();
  RunMonitor monitor(runtime);
  MessageLog messages;
  GraphEditor editor(runtime, EditorFolder(std::filesystem::temp_directory_path()), "editor-bench.json");
  LiveViewEditing editing{&editor, &catalog, &messages};
  std::unique_ptr<LiveView> view = LiveView::open(runtime, monitor, "127.0.0.1:0", &editing);
  runtime.setObserver(&monitor);

  double best[3] = {1e30, 1e30, 1e30};
  std::size_t described = 0;
  for (int round = 0; round < roundsAsked; ++round) {
    best[0] = std::min(best[0], millisecondsOf([&] {
      GraphState state;
      state.editable = true;
      state.view = view->state().canvasView();
      described = describeGraph(runtime, catalog, state).dump().size();
    }));
    const std::string moved = "{\"ops\": [{\"op\": \"move\", \"name\": \"clock-" + std::to_string(round % 10) +
                              "\", \"x\": " + std::to_string(200 + round % 7) + ", \"y\": 300}]}";
    const std::vector<EditOp> ops = parseEditOps(parseRequestBody(moved));
    best[1] = std::min(best[1], millisecondsOf([&] { editor.apply(ops); }));
    best[2] = std::min(best[2], millisecondsOf([&] { (void)GraphFile::saveText(runtime); }));
    runtime.runPending();
  }
  view->stop();
  runtime.setObserver(nullptr);

  std::printf("editor_bench: %ld modules, %ld links, best of %ld rounds; /api/graph is %zu bytes\n", modulesAsked,
              modulesAsked / 2, roundsAsked, described);
  std::printf("%-10s %12s %12s\n", "work", "ms", "this/save");
  const char* names[] = {"graph", "edit", "save"};
  for (int i = 0; i < 3; ++i) std::printf("%-10s %12.3f %12.3f\n", names[i], best[i], best[i] / best[2]);
  return 0;
}
