// Records per second through the whole host path against a bare loop over the same bytes.
//
// Host path: a source module broadcasts chunks of tracker replies; the runtime's link delivers
// them to the tracker module's input 0, which assembles lines, decodes records and broadcasts
// its seven outputs per record; a sink module reads every one of them through its links.
// Bare loop: finds the same lines and decodes the same fields into the same integers, with no
// host at all. Both sum what they decode, and the sums must agree.
//
//   tracker_bench [RECORDS] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "JAddObj.h"
#include "JComponent.h"
#include "JRuntime.h"
#include "JTrackerObj.h"

namespace {

using Clock = std::chrono::steady_clock;

// Broadcasts prepared chunks on its one bytes output.
class ChunkSource : public JAddObj {
 public:
  ChunkSource() {
    numInputs = 0;
    numOutputs = 1;
  }
  const char* className() const override { return "BenchChunkSource"; }
  JObject* clone() const override { return new ChunkSource(*this); }
  int outputType(int) override { return JBytesData::id; }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(current); }
  void send(const JBlock& chunk) {
    current = chunk;
    broadcast(0);
  }
  JBlock current;
};

// Reads every delivery and keeps a sum, as a consumer of the outputs would. The block input is
// read into a handle the sink keeps, as a module keeps the variable its link data lies over,
// rather than into a new handle per delivery.
class SumSink : public JAddObj {
 public:
  explicit SumSink(int inputs) { numInputs = inputs; }
  const char* className() const override { return "BenchSumSink"; }
  JObject* clone() const override { return new SumSink(*this); }
  int inputType(int port) override { return port == 0 ? JBlockData::id : JIntegerData::id; }
  void engine(int port, JLinkObj& link) override {
    if (port == 0) {
      link.access(JBlockData(block));
      blockBytes += static_cast<std::uint64_t>(block.size());
      return;
    }
    int value = 0;
    link.access(JIntegerData(value));
    sum += value;
    ++integers;
  }
  JBlock block;
  std::int64_t sum = 0;
  std::uint64_t integers = 0;
  std::uint64_t blockBytes = 0;
};

std::string field(int hundredths) {
  char text[16];
  const int magnitude = hundredths < 0 ? -hundredths : hundredths;
  std::snprintf(text, sizeof text, "%s%d.%02d", hundredths < 0 ? "-" : "", magnitude / 100, magnitude % 100);
  return std::string(7 - std::strlen(text), ' ') + text;
}

std::string makeReplies(int records) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(records) * 47);
  for (int i = 0; i < records; ++i) {
    bytes += '0';
    bytes += static_cast<char>('1' + i % 4);
    bytes += ' ';
    for (int k = 0; k < 6; ++k) bytes += field((i * 37 + k * 1013) % 35998 - 17999);
    bytes += "\r\n";
  }
  return bytes;
}

struct Result {
  double seconds;
  std::int64_t sum;
  std::uint64_t records;
};

// Kept out of line so that a profiler can single out each road.
[[gnu::noinline]] Result throughHost(const std::vector<JBlock>& chunks) {
  JRuntime runtime(1 << 16);
  auto* source = static_cast<ChunkSource*>(&runtime.add("source", std::make_unique<ChunkSource>()));
  auto tracker = std::make_unique<JTrackerObj>();
  JIntegerProperty sensors("numberSensors", 4, 1, 4);
  tracker->updateProperty(sensors);
  runtime.add("tracker", std::move(tracker));
  auto* sink = static_cast<SumSink*>(&runtime.add("sink", std::make_unique<SumSink>(25)));
  runtime.link("source", 0, "tracker", 0);
  for (int port = 1; port < 26; ++port) runtime.link("tracker", port, "sink", port - 1);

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

[[gnu::noinline]] Result bareLoop(const std::string& bytes) {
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
  const int records = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 400000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  JDebugChannel::capture([](const std::string&, const std::string&) {});

  const std::string bytes = makeReplies(records);
  std::printf("tracker_bench: %d records (%zu bytes), best of %d rounds\n", records, bytes.size(), rounds);
  std::printf("%-10s %16s %16s %8s\n", "chunk", "host rec/s", "bare rec/s", "ratio");
  int failures = 0;
  for (std::size_t chunkSize : {47u, 235u, 1880u}) {
    std::vector<JBlock> chunks;
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
      chunks.push_back(JBlock::fromString(bytes.substr(at, chunkSize)));
    }
    double bestHost = 1e30, bestBare = 1e30;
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
    }
    const double hostRate = records / bestHost;
    const double bareRate = records / bestBare;
    std::printf("%-10zu %16.0f %16.0f %8.2f\n", chunkSize, hostRate, bareRate, bareRate / hostRate);
  }
  return failures == 0 ? 0 : 1;
}
