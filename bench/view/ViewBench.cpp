// Records per second through the host path of the tracker (a source broadcasting reply chunks,
// the tracker module decoding them, a sink reading its 25 outputs), three ways in one run:
//   plain    the runtime alone
//   monitor  with the run monitor that every `jhost run` installs (counts, needed inputs)
//   view     with the monitor and the live view of `jhost run --view`, serving, no page open
//   editor   with the monitor and the editor of `jhost edit` (the view with its editing, the
//            run's messages kept), serving, no page open
// Each round runs the three ways in a new order (rotated), so that no way always comes first or
// last; each prints its best rate over the rounds and its time against plain's. Times are the
// host thread's own CPU time, so that a machine busy with other work (which stretches wall
// time by whole time slices) does not drown differences of a few per cent; the wall-clock
// rates are printed beside them.
//
// Every way runs in a process that has already had a second thread. Once a process has started
// one, the C++ library's reference counts (every copy of a block's shared buffer) and the
// allocator take locked instructions for good, which costs the data path 15-20 % by itself; the
// view's server and ticker threads made the view's rounds the only ones to pay it, so that the
// view seemed to cost 11-14 % over the monitor while its own work with no page is nil. `jhost
// run` pays it too whenever something starts a thread (--view, --status, a module's worker).
//
//   view_bench [RECORDS] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommandLine.h"
#include "JAddObj.h"
#include "JComponent.h"
#include "JDebugChannel.h"
#include "RunMonitor.h"
#include "Runtime.h"
#include "JTrackerObj.h"
#include "LiveView.h"
#include "TrackerHostPath.h"
#include "GraphEditor.h"
#include "EditorFolder.h"
#include "GraphModel.h"
#include "MessageLog.h"

using namespace jhost;

namespace {

using trackerpath::makeReplies;

using Clock = std::chrono::steady_clock;

enum class Watching { plain, monitor, view, editor };

struct Result {
  double seconds;      // the calling thread's CPU time
  double wallSeconds;
  std::uint64_t records;
};

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

[[gnu::noinline]] Result run(const std::vector<JBlock>& chunks, Watching watching) {
  Runtime runtime(1 << 16);
  const auto [source, sink] = trackerpath::addHostPath(runtime);

  std::unique_ptr<RunMonitor> monitor;
  std::unique_ptr<LiveView> view;
  static const ClassCatalog catalog = ClassCatalog::learn();
  MessageLog messages;
  GraphEditor editor(runtime, EditorFolder(std::filesystem::temp_directory_path()), "view-bench.json");
  LiveViewEditing editing{&editor, &catalog, &messages};
  if (watching != Watching::plain) monitor = std::make_unique<RunMonitor>(runtime);
  if (watching == Watching::view) view = LiveView::open(runtime, *monitor, "127.0.0.1:0");
  if (watching == Watching::editor) view = LiveView::open(runtime, *monitor, "127.0.0.1:0", &editing);
  runtime.setObserver(monitor.get());

  const auto start = Clock::now();
  const double cpuStart = threadCpuSeconds();
  constexpr std::size_t batch = 256;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    source->send(chunks[i]);
    if (i % batch == batch - 1) runtime.runPending();
  }
  runtime.runPending();
  const double cpu = threadCpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  if (view) view->stop();
  runtime.setObserver(nullptr);
  return {cpu, wall, sink->blocks};
}

}  // namespace

int main(int argc, char** argv) {
  long recordsAsked = 400000, roundsAsked = 7;
  benchcommandline::read(argc, argv, "view_bench [RECORDS 1000 to 100000000] [ROUNDS 1 to 1000]",
                         {{1000, 100000000, &recordsAsked}, {1, 1000, &roundsAsked}});
  const int records = static_cast<int>(recordsAsked);
  const int rounds = static_cast<int>(roundsAsked);
  std::thread([] {}).join();  // see the top: every way pays for a multi-threaded process
  JDebugChannel::capture([](const std::string&, const std::string&) {});
  const std::string bytes = makeReplies(records);
  std::vector<JBlock> chunks;
  for (std::size_t at = 0; at < bytes.size(); at += 235) chunks.push_back(JBlock::fromString(bytes.substr(at, 235)));

  constexpr int kWays = 4;
  const Watching ways[kWays] = {Watching::plain, Watching::monitor, Watching::view, Watching::editor};
  const char* names[kWays] = {"plain", "monitor", "view, no page", "editor, no page"};
  double best[kWays] = {1e30, 1e30, 1e30, 1e30};
  double bestWall[kWays] = {1e30, 1e30, 1e30, 1e30};
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < kWays; ++k) {
      const int w = (round + k) % kWays;
      const Result result = run(chunks, ways[w]);
      if (result.records != static_cast<std::uint64_t>(records)) {
        std::printf("MISMATCH: %s decoded %llu of %d records\n", names[w],
                    static_cast<unsigned long long>(result.records), records);
        ++failures;
      }
      best[w] = std::min(best[w], result.seconds);
      bestWall[w] = std::min(bestWall[w], result.wallSeconds);
    }
  }
  std::printf("view_bench: %d records in chunks of 235 bytes, best of %d rounds\n", records, rounds);
  std::printf("%-16s %16s %12s %16s\n", "watching", "records/CPU s", "this/plain", "records/wall s");
  for (int w = 0; w < kWays; ++w) {
    std::printf("%-16s %16.0f %12.3f %16.0f\n", names[w], records / best[w], best[w] / best[0],
                records / bestWall[w]);
  }
  return failures == 0 ? 0 : 1;
}
