#include "EditCommand.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>

#include "CommandLineValues.h"
#include "GraphEditor.h"
#include "GraphFile.h"
#include "EditorFolder.h"
#include "GraphModel.h"
#include "JDebugChannel.h"
#include "JException.h"
#include "JhostProgram.h"
#include "LiveView.h"
#include "MessageLog.h"
#include "OutputLines.h"
#include "RunMonitor.h"
#include "Runtime.h"
#include "SignalStop.h"

namespace jhost {

namespace fs = std::filesystem;

namespace {

constexpr double kMaxSeconds = 1e9;

void fail(std::ostream& err, const std::string& reason) { err << "jhost: " << reason << std::endl; }

// Where the debug lines went before the editor took a copy: stderr or the --debug file.
class DebugCopy {
 public:
  bool open(const std::string& path) {
    if (path.empty()) return true;
    file_ = std::fopen(path.c_str(), "a");
    return file_ != nullptr;
  }
  ~DebugCopy() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // Under the debug channel's lock.
  void write(const std::string& module, const std::string& text) {
    std::string line = JDebugChannel::format(module, text);
    for (char& c : line) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    line += "\n";
    std::FILE* out = file_ != nullptr ? file_ : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
  }

 private:
  std::FILE* file_ = nullptr;
};

// The module a printed line is about: a printer writes "[prefix ]<module> <tag> <value>".
class PrintedLineModule {
 public:
  void attach(Runtime* runtime) {
    std::lock_guard<std::mutex> lock(mutex_);
    runtime_ = runtime;
  }
  std::string of(const std::string& line) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    std::lock_guard<std::mutex> lock(mutex_);
    if (runtime_ == nullptr) return "";
    for (const std::string& word : {first, second}) {
      if (!word.empty() && word.find('.') == std::string::npos && runtime_->find(word) != nullptr) return word;
    }
    return "";
  }

 private:
  std::mutex mutex_;
  Runtime* runtime_ = nullptr;  // mutex_
};

}  // namespace

int editGraph(const EditOptions& options, SignalStop& signals, std::ostream& err) {
  DebugCopy debugCopy;
  if (!debugCopy.open(options.debugFile)) {
    fail(err, "cannot open debug file '" + options.debugFile + "': " + std::strerror(errno));
    return 1;
  }
  if (!loadPlugins(options.plugins, err)) return 1;

  std::error_code ec;
  const fs::path graph = fs::absolute(options.graph, ec);
  const fs::path folder = graph.parent_path();
  if (ec || !fs::is_directory(folder, ec)) {
    fail(err, "cannot edit '" + options.graph + "': its folder '" + folder.string() +
                  "' does not exist (make it first, or give a graph in an existing folder)");
    return 1;
  }
  if (graph.extension() != ".json") {
    fail(err, "cannot edit '" + options.graph + "': a graph file's name ends in .json");
    return 1;
  }
  const bool exists = fs::exists(graph, ec);
  std::string text;
  try {
    if (exists) text = GraphFile::readFile(graph.string());
  } catch (const GraphFileError& e) {
    fail(err, e.what());
    return 1;
  }
  fs::current_path(folder, ec);
  if (ec) {
    fail(err, "cannot run in the folder '" + folder.string() + "': " + ec.message());
    return 1;
  }

  // Learning the classes restores modules with values beyond their ranges: not news to anyone.
  JDebugChannel::capture([](const std::string&, const std::string&) {});
  const ClassCatalog catalog = ClassCatalog::learn();
  MessageLog messages;
  JDebugChannel::capture([&](const std::string& module, const std::string& line) {
    debugCopy.write(module, line);
    messages.add(module, line);
  });

  using Clock = std::chrono::steady_clock;
  auto runtime = std::make_unique<Runtime>();
  const EditorFolder graphFolder(folder);
  const std::string fileName = graphFolder.relativeName(graphFolder.path() / graph.filename());
  if (exists) {
    try {
      std::vector<std::string> warnings;
      GraphFile::loadText(text, options.graph, *runtime, &warnings);
      for (const std::string& warning : warnings) err << "jhost: warning: " << warning << std::endl;
    } catch (const std::exception& e) {
      fail(err, e.what());
      JDebugChannel::toStderr();
      return 1;
    } catch (JException* e) {
      fail(err, JException::adopt(e)->message());
      JDebugChannel::toStderr();
      return 1;
    }
  }

  PrintedLineModule printedBy;
  printedBy.attach(runtime.get());
  auto printed = std::make_unique<OutputLines>(
      [&](const std::string& line) { messages.add(printedBy.of(line), line); });

  RunMonitor monitor(*runtime);
  GraphEditor editor(*runtime, graphFolder, fileName);
  LiveViewEditing editing;
  editing.editor = &editor;
  editing.catalog = &catalog;
  editing.messages = &messages;
  std::unique_ptr<LiveView> view;
  try {
    view = LiveView::open(*runtime, monitor, options.view, &editing);
  } catch (const LiveViewError& e) {
    fail(err, e.what());
    printedBy.attach(nullptr);
    runtime.reset();
    printed.reset();
    JDebugChannel::toStderr();
    return 1;
  }
  err << "jhost: editor at " << view->url() << (exists ? "" : "  (a new graph: saved as " + fileName + " on the first save)")
      << std::endl;
  runtime->setObserver(&monitor);

  signals.arm([&runtime] { runtime->requestStop(); });
  const Clock::time_point began = Clock::now();
  if (options.seconds && *options.seconds < kMaxSeconds) {
    runtime->runFor(std::chrono::milliseconds(static_cast<long long>(*options.seconds * 1000.0)));
  } else {
    runtime->run();
  }
  signals.disarm();
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  const std::uint64_t deliveries = runtime->deliveredCount();
  const std::size_t modules = runtime->moduleNames().size();
  view->stop();
  printedBy.attach(nullptr);
  runtime.reset();
  printed.reset();
  view.reset();
  JDebugChannel::toStderr();

  std::ostringstream status;
  status.setf(std::ios::fixed);
  status.precision(1);
  status << "jhost: " << deliveries << " deliveries in " << seconds << " s, " << modules << " modules"
         << (editor.dirty() ? ", unsaved changes left" : "");
  err << status.str() << std::endl;
  return 0;
}

void addEditCommand(JhostProgram& program) {
  auto options = std::make_shared<EditOptions>();
  CLI::App* edit = program.addCommand("edit", "run a graph and edit it live in the browser",
                                      [&program, options] { return editGraph(*options, program.signals, program.err); });
  edit->add_option("graph", options->graph, "the graph file (JSON); a new one when it does not exist")->required();
  edit->add_option("--view", options->view,
                   "serve the editor at http://ADDRESS:PORT/ (127.0.0.1 without an address; port 0, the default, "
                   "picks a free one)")
      ->type_name("[ADDRESS:]PORT");
  edit->add_option("--for", options->seconds, "stop after SECONDS")->check(PositiveSeconds())->type_name("SECONDS");
  addPluginOption(*edit, options->plugins);
  edit->add_option("--debug", options->debugFile, "write the debug channel to FILE")->type_name("FILE");
}

}  // namespace jhost
