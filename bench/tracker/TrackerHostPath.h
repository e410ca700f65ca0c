// The tracker's host path as the benchmarks drive it: a source module that broadcasts prepared
// chunks of tracker replies, the tracker module with four sensors, and a sink that reads every
// one of its 25 outputs through a link. Shared by the tracker benchmark and the view benchmark,
// so that both time the same road.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "JAddObj.h"
#include "JBlockData.h"
#include "JBytesData.h"
#include "JIntegerData.h"
#include "JIntegerProperty.h"
#include "Runtime.h"
#include "JTrackerObj.h"

namespace trackerpath {

// Broadcasts prepared chunks on its one bytes output, handing over the block it keeps through
// access, as the serial line module's "data" does.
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
      ++blocks;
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
  std::uint64_t blocks = 0;
  std::uint64_t blockBytes = 0;
};

// One "Sxxx.xx" field of a record.
inline std::string field(int hundredths) {
  char text[16];
  const int magnitude = hundredths < 0 ? -hundredths : hundredths;
  std::snprintf(text, sizeof text, "%s%d.%02d", hundredths < 0 ? "-" : "", magnitude / 100, magnitude % 100);
  return std::string(7 - std::strlen(text), ' ') + text;
}

// `records` replies of stations 1 to 4 in turn, 47 bytes each with their CR LF.
inline std::string makeReplies(int records) {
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

struct HostPath {
  ChunkSource* source;
  SumSink* sink;
};

// Adds source -> tracker (four sensors) -> sink to `runtime`, every tracker output linked.
inline HostPath addHostPath(jhost::Runtime& runtime) {
  auto* source = static_cast<ChunkSource*>(&runtime.add("source", std::make_unique<ChunkSource>()));
  auto tracker = std::make_unique<JTrackerObj>();
  JIntegerProperty sensors("numberSensors", 4, 1, 4);
  tracker->updateProperty(sensors);
  runtime.add("tracker", std::move(tracker));
  auto* sink = static_cast<SumSink*>(&runtime.add("sink", std::make_unique<SumSink>(25)));
  runtime.link("source", 0, "tracker", 0);
  for (int port = 1; port < 26; ++port) runtime.link("tracker", port, "sink", port - 1);
  return {source, sink};
}

}  // namespace trackerpath
