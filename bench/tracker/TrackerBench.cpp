// Records per second through the whole host path against a bare loop over the same bytes.
//
// Host path: a source module broadcasts chunks of tracker replies; the runtime's link delivers
// them to the tracker module's input 0, which assembles lines, decodes records and broadcasts
// its seven outputs per record; a sink module reads every one of them through its links.
// Bare loop: finds the same lines and decodes the same fields into the same integers, with no
// host at all. Both sum what they decode, and the sums must agree.
//
//   tracker_bench [RECORDS] [ROUNDS] [CHUNK] [--threaded]
// CHUNK: one chunk size in bytes (all three when left out or 0). --threaded: a thread is started
// and joined first, as a host always has threads: the C++ library then counts shared handles
// with locked instructions, where a program that never had a second thread counts them plainly.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommandLine.h"
#include "JAddObj.h"
#include "JComponent.h"
#include "JDebugChannel.h"
#include "Runtime.h"
#include "JTrackerObj.h"
#include "TrackerHostPath.h"

using namespace jhost;

namespace {

using trackerpath::makeReplies;

using Clock = std::chrono::steady_clock;

struct Result {
  double seconds;
  std::int64_t sum;
  std::uint64_t records;
};

// Kept out of line so that a profiler can single out each road.
[[gnu::noinline]] Result throughHost(const std::vector<JBlock>& chunks) {
  Runtime runtime(1 << 16);
  const auto [source, sink] = trackerpath::addHostPath(runtime);

  const auto start = Clock::now();
  constexpr std::size_t batch = 256;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    source->send(chunks[i]);
    if (i % batch == batch - 1) runtime.runPending();
  }
  runtime.runPending();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {seconds, sink->sum, sink->blockBytes / 28};
}

// Aligned: its loop otherwise moves with whatever code comes before it in the program, and
// ran 12 % slower in one build than in the next, which would move every ratio with it.
[[gnu::noinline, gnu::aligned(64)]] Result bareLoop(const std::string& bytes) {
  const auto start = Clock::now();
  std::int64_t sum = 0;
  std::uint64_t records = 0;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    if (i - lineStart == 46 && bytes[i - 1] == '\r') {
      const char* line = bytes.data() + lineStart;
      for (int k = 0; k < 6; ++k) sum += decodeField("Sxxx.xx", line + 3 + 7 * k);
      ++records;
    }
    lineStart = i + 1;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {seconds, sum, records};
}

}  // namespace

int main(int argc, char** argv) {
  long recordsAsked = 400000, roundsAsked = 5, chunkAsked = 0;
  bool startThread = false;
  benchcommandline::read(argc, argv,
                         "tracker_bench [RECORDS 1000 to 100000000] [ROUNDS 1 to 1000] [CHUNK 0 (all three) to 1000000] "
                         "[--threaded]",
                         {{1000, 100000000, &recordsAsked}, {1, 1000, &roundsAsked}, {0, 1000000, &chunkAsked}},
                         {{"--threaded", &startThread}});
  const int records = static_cast<int>(recordsAsked);
  const int rounds = static_cast<int>(roundsAsked);
  std::vector<std::size_t> chunkSizes{47u, 235u, 1880u};
  if (chunkAsked > 0) chunkSizes = {static_cast<std::size_t>(chunkAsked)};
  if (startThread) std::thread([] {}).join();
  JDebugChannel::capture([](const std::string&, const std::string&) {});

  const std::string bytes = makeReplies(records);
  std::printf("tracker_bench: %d records (%zu bytes), best of %d rounds%s\n", records, bytes.size(), rounds,
              startThread ? ", after a thread" : "");
  // The machine may change speed between rounds (a shared VM moves between a slower and a faster
  // state); each round's two roads run back to back, so the median of the rounds' own ratios is
  // the figure that does not mix a round of one state with a round of the other.
  std::printf("%-10s %16s %16s %8s %14s\n", "chunk", "host rec/s", "bare rec/s", "ratio", "median ratio");
  int failures = 0;
  for (std::size_t chunkSize : chunkSizes) {
    std::vector<JBlock> chunks;
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
      chunks.push_back(JBlock::fromString(bytes.substr(at, chunkSize)));
    }
    double bestHost = 1e30, bestBare = 1e30;
    std::vector<double> roundRatios;
    for (int round = 0; round < rounds; ++round) {
      const Result host = throughHost(chunks);
      const Result bare = bareLoop(bytes);
      if (host.sum != bare.sum || host.records != bare.records) {
        std::printf("MISMATCH: host %lld over %llu records, bare %lld over %llu records\n",
                    static_cast<long long>(host.sum), static_cast<unsigned long long>(host.records),
                    static_cast<long long>(bare.sum), static_cast<unsigned long long>(bare.records));
        ++failures;
      }
      bestHost = std::min(bestHost, host.seconds);
      bestBare = std::min(bestBare, bare.seconds);
      roundRatios.push_back(host.seconds / bare.seconds);
    }
    std::sort(roundRatios.begin(), roundRatios.end());
    const std::size_t middle = roundRatios.size() / 2;
    const double medianRatio = roundRatios.size() % 2 == 1 ? roundRatios[middle]
                                                           : (roundRatios[middle - 1] + roundRatios[middle]) / 2;
    const double hostRate = records / bestHost;
    const double bareRate = records / bestBare;
    std::printf("%-10zu %16.0f %16.0f %8.2f %14.2f\n", chunkSize, hostRate, bareRate, bareRate / hostRate, medianRatio);
  }
  return failures == 0 ? 0 : 1;
}
