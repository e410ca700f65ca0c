/*
 * Loads plug-ins, lists module classes and runs a graph, with failures reported as one line on
 * `err` and an exit code of 1. runGraph goes through fixed stages: debug channel, plug-ins, graph,
 * run, teardown, status line. The stop signal reaches the runtime through a callback that is armed
 * only while the runtime exists.
 */
#include "HostCommands.h"

#include <csignal>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string.h>

#include "ClassListing.h"
#include "JClassRegistry.h"
#include "JComponent.h"
#include "JException.h"
#include "JGraphFile.h"
#include "JPluginLoader.h"
#include "JRuntime.h"
#include "SignalStop.h"

namespace {

// Beyond this a run counts as unbounded: the milliseconds would not fit the clock.
constexpr double maxSeconds = 1e9;

void fail(std::ostream& err, const std::string& reason) { err << "jhost: " << reason << std::endl; }

std::string signalName(int signal) {
  if (signal == SIGINT) return "SIGINT";
  if (signal == SIGTERM) return "SIGTERM";
  return "signal " + std::to_string(signal);
}

}  // namespace

bool loadPlugins(const PluginOptions& options, std::ostream& err) {
  // All the folders given are checked before any is loaded, so one wrong name means no plug-in is
  // loaded at all.
  for (const std::string& folder : options.folders) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      fail(err, "no such plug-in folder '" + folder + "'");
      return false;
    }
  }
  std::vector<std::string> folders = JPluginLoader::defaultFolders();
  folders.insert(folders.end(), options.folders.begin(), options.folders.end());
  for (const std::string& folder : folders) {
    std::vector<std::string> errors;
    JPluginLoader::loadFolder(folder, &errors);
    for (const std::string& error : errors) err << "jhost: warning: plug-in not loaded: " << error << std::endl;
  }
  return true;
}

int listClasses(const PluginOptions& options, std::ostream& out, std::ostream& err) {
  if (!loadPlugins(options, err)) return 1;
  const std::vector<std::string> names = JClassRegistry::instance().moduleClassNames();
  if (names.empty()) {
    fail(err, "no module classes registered (no plug-ins found)");
    return 1;
  }
  out << describeModuleClasses(names);
  out.flush();
  return 0;
}

int runGraph(const RunOptions& options, SignalStop& signals, std::ostream& err) {
  if (!options.debugFile.empty() && !JDebugChannel::toFile(options.debugFile)) {
    fail(err, "cannot open debug file '" + options.debugFile + "': " + strerror(errno));
    return 1;
  }
  if (!loadPlugins(options.plugins, err)) return 1;

  using Clock = std::chrono::steady_clock;
  auto runtime = std::make_unique<JRuntime>();
  try {
    // Failures arrive in two forms: standard exceptions, caught by reference, and JException
    // thrown as a pointer, which the handler must delete after reading its message.
    JGraphFile::load(options.graph, *runtime);
  } catch (const std::exception& e) {
    fail(err, e.what());
    return 1;
  } catch (JException* e) {
    fail(err, e->message());
    delete e;
    return 1;
  }

  // The callback refers to the local `runtime`, so it has to be disarmed before runtime.reset()
  // below; a signal after that would otherwise reach a null pointer.
  signals.arm([&runtime] { runtime->requestStop(); });
  const Clock::time_point began = Clock::now();
  // 2.5 seconds becomes 2500 ms, with fractions of a millisecond cut off. No time given, or one of
  // maxSeconds and more, runs until a stop is requested.
  if (options.seconds && *options.seconds < maxSeconds) {
    runtime->runFor(std::chrono::milliseconds(static_cast<long long>(*options.seconds * 1000.0)));
  } else {
    runtime->run();
  }
  signals.disarm();
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  // The counts are read here because the runtime is destroyed before the status line is put
  // together.
  const std::uint64_t deliveries = runtime->deliveredCount();
  const std::size_t modules = runtime->moduleNames().size();
  // The modules go while the debug channel is still where the options put it, so what they write
  // to it on destruction lands there too.
  runtime.reset();

  std::ostringstream status;
  status.setf(std::ios::fixed);
  status.precision(1);
  status << "jhost: " << deliveries << " deliveries in " << seconds << " s, " << modules
         << " modules";
  // Zero stands for no signal received, so a run that ended by its time has no such suffix.
  if (signals.received() != 0) status << ", stopped by " << signalName(signals.received());
  err << status.str() << std::endl;
  JDebugChannel::toStderr();
  return 0;
}
