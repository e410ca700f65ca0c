#include "RunCommand.h"

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string.h>

#include "CommandLineValues.h"
#include "JComponent.h"
#include "JDebugChannel.h"
#include "JException.h"
#include "GraphFile.h"
#include "GraphFolder.h"
#include "RunMonitor.h"
#include "LiveView.h"
#include "Runtime.h"
#include "StatusLines.h"
#include "JhostProgram.h"
#include "SignalStop.h"

namespace jhost {

namespace {

// Beyond this a run counts as unbounded: the milliseconds would not fit the clock.
constexpr double maxSeconds = 1e9;

// How long the deliveries queued when a run ends may take before the modules close: what a
// peer was told had arrived is delivered, and a graph that keeps itself busy still ends.
constexpr std::chrono::milliseconds drainBound(1000);

void fail(std::ostream& err, const std::string& reason) { err << "jhost: " << reason << std::endl; }

std::string signalName(int signal) {
  if (signal == SignalStop::outputClosed) return "the output closing";
  if (signal == SIGINT) return "SIGINT";
  if (signal == SIGTERM) return "SIGTERM";
  return "signal " + std::to_string(signal);
}

}  // namespace

int runGraph(const RunOptions& options, SignalStop& signals, std::ostream& err) {
  if (!options.debugFile.empty() && !JDebugChannel::toFile(options.debugFile)) {
    fail(err, "cannot open debug file '" + options.debugFile + "': " + strerror(errno));
    return 1;
  }
  if (!loadPlugins(options.plugins, err)) return 1;

  using Clock = std::chrono::steady_clock;
  auto runtime = std::make_unique<Runtime>();
  try {
    const std::string text = GraphFile::readFile(options.graph);
    // Every path of the command line is used by now: from here relative paths are the graph's.
    std::string problem;
    if (!enterGraphFolder(options.graph, options.folder, &problem)) {
      fail(err, problem);
      return 1;
    }
    std::vector<std::string> warnings;
    // A file a module cannot start without (a replayer's) refuses the run before any starts.
    GraphFile::loadText(text, options.graph, *runtime, &warnings, GraphLoadChecks{true});
    for (const std::string& warning : warnings) err << "jhost: warning: " << warning << std::endl;
    if (const std::size_t failed = runtime->failedStartups(); failed != 0 && !options.keepGoing) {
      fail(err, std::to_string(failed) + (failed == 1 ? " module" : " modules") +
                    " failed to start (the lines above say why), so the graph was not run; "
                    "--keep-going runs it all the same");
      return 1;
    }
  } catch (const std::exception& e) {
    fail(err, e.what());
    return 1;
  } catch (JException* e) {
    fail(err, JException::adopt(e)->message());
    return 1;
  }

  // The monitor outlives the modules: their last repaints reach it while the runtime goes.
  RunMonitor monitor(*runtime);
  std::unique_ptr<StatusLines> statusLines;
  if (options.status) {
    // Each line with the run's time, "jhost: 2.4 s net: connected, channels 1".
    const auto started = std::chrono::steady_clock::now();
    statusLines = std::make_unique<StatusLines>(
        monitor,
        [&err, started](const std::string& line) {
          char at[32];
          std::snprintf(at, sizeof at, "%.1f s ",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
          const std::string prefix = "jhost: ";
          err << (line.rfind(prefix, 0) == 0 ? prefix + at + line.substr(prefix.size()) : line) << std::endl;
        },
        std::chrono::milliseconds(static_cast<long long>(std::min(*options.status, maxSeconds) * 1000.0)));
  }
  std::unique_ptr<LiveView> view;
  if (!options.view.empty()) {
    try {
      view = LiveView::open(*runtime, monitor, options.view);
    } catch (const LiveViewError& e) {
      fail(err, e.what());
      return 1;
    }
    err << "jhost: view at " << view->url() << std::endl;
  }
  runtime->setObserver(&monitor);
  if (statusLines) statusLines->start();

  signals.arm([&runtime] { runtime->requestStop(); });
  const Clock::time_point began = Clock::now();
  if (options.seconds && *options.seconds < maxSeconds) {
    runtime->runFor(std::chrono::milliseconds(static_cast<long long>(*options.seconds * 1000.0)));
  } else {
    runtime->run();
  }
  signals.disarm();
  // However the run ended, what is already queued (a message the socket client has acknowledged,
  // a record on its way) reaches its module before the modules close.
  const std::size_t undelivered = runtime->drain(drainBound);
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  const std::uint64_t deliveries = runtime->deliveredCount();
  const std::size_t modules = runtime->moduleNames().size();
  if (statusLines) statusLines->stop();
  if (view) view->stop();
  const std::vector<RunMonitor::Silent> silent = monitor.neverReceived();
  runtime.reset();
  statusLines.reset();
  view.reset();
  for (const RunMonitor::Silent& input : silent) err << "jhost: " << RunMonitor::warningText(input) << std::endl;

  std::ostringstream status;
  status.setf(std::ios::fixed);
  status.precision(1);
  status << "jhost: " << deliveries << " deliveries in " << seconds << " s, " << modules
         << " modules";
  if (signals.received() != 0) status << ", stopped by " << signalName(signals.received());
  if (undelivered != 0) {
    status << ", " << undelivered << (undelivered == 1 ? " delivery" : " deliveries")
           << " still queued after " << drainBound.count() / 1000.0 << " s, not made";
  }
  err << status.str() << std::endl;
  JDebugChannel::toStderr();
  return 0;
}

void addRunCommand(JhostProgram& program) {
  auto options = std::make_shared<RunOptions>();
  CLI::App* run = program.addCommand("run", "run a graph until Ctrl-C or the time is up",
                                     [&program, options] { return runGraph(*options, program.signals, program.err); });
  run->add_option("graph", options->graph, "the graph file (JSON)")->required();
  run->add_option("--for", options->seconds, "stop after SECONDS")
      ->check(PositiveSeconds())
      ->type_name("SECONDS");
  addPluginOption(*run, options->plugins);
  run->add_option("--status", options->status,
                  "write state changes at once and each module's rates every SECONDS (default 5)")
      ->expected(0, 1)
      ->default_str("5")
      ->check(PositiveSeconds())
      ->type_name("[SECONDS]");
  run->add_option("--view", options->view,
                  "serve a live page of the graph at http://ADDRESS:PORT/ (127.0.0.1 without an address; "
                  "port 0 picks a free one)")
      ->type_name("[ADDRESS:]PORT");
  run->add_option("--debug", options->debugFile, "write the debug channel to FILE")->type_name("FILE");
  run->add_flag("--keep-going", options->keepGoing,
               "run the graph even when modules failed to start (without them, as they are)");
  addFolderOption(*run, options->folder);
}

}  // namespace jhost
