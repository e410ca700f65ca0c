// A tracker module placed in a real runtime: a test source drives its three inputs (bytes,
// integer, integer) and a test sink records every one of its 26 possible outputs.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "JBlockData.h"
#include "JBytesData.h"
#include "JIntegerData.h"
#include "JIntegerProperty.h"
#include "Runtime.h"
#include "TemporaryCurrentFolder.h"
#include "JTestSupport.h"
#include "JTrackerObj.h"

namespace jtest::tracker {

constexpr int allOutputs = 26;

// The sink's input types matching the tracker's output types, so each output can be linked.
inline std::vector<int> outputTypes() {
  std::vector<int> types(allOutputs, JIntegerData::id);
  types[0] = JBytesData::id;
  types[1] = JBlockData::id;
  return types;
}

struct TrackerHarness {
  // `made`: the tracker to place, a class derived from JTrackerObj among them; a new
  // JTrackerObj when null.
  explicit TrackerHarness(int sensors = 4, std::unique_ptr<JTrackerObj> made = nullptr) {
    if (!made) made = std::make_unique<JTrackerObj>();
    JIntegerProperty count("numberSensors", sensors, 1, 4);
    made->updateProperty(count);
    tracker = static_cast<JTrackerObj*>(&runtime.add("tracker", std::move(made)));
    source = static_cast<JTestSourceObj*>(&runtime.add(
        "source", std::make_unique<JTestSourceObj>(std::vector<int>{JBytesData::id, JIntegerData::id,
                                                                    JIntegerData::id})));
    sink = static_cast<JTestSinkObj*>(&runtime.add("sink", std::make_unique<JTestSinkObj>(outputTypes())));
    for (int port = 0; port < 3; ++port) runtime.link("source", port, "tracker", port);
    for (int port = 0; port < tracker->numOutputs; ++port) runtime.link("tracker", port, "sink", port);
  }

  // Delivers `bytes` as one chunk on input 0 and everything that follows from it.
  void feed(const std::string& bytes) {
    source->sendBytes(0, bytes);
    runtime.runPending();
  }
  void feedChunks(const std::vector<std::string>& chunks) {
    for (const auto& chunk : chunks) feed(chunk);
  }
  void setEnabled(int value) {
    source->send(1, value);
    runtime.runPending();
  }
  void tick(int value) {
    source->send(2, value);
    runtime.runPending();
  }
  // Integer outputs delivered to the sink, in delivery order (ports 2 and up).
  std::vector<int> integerPortsDelivered() const {
    std::vector<int> ports;
    for (const auto& d : sink->deliveries()) {
      if (d.port >= 2) ports.push_back(d.port);
    }
    return ports;
  }
  // The last integer delivered on `port`; -999999 when none was.
  int last(int port) const {
    const auto values = sink->integers(port);
    return values.empty() ? -999999 : values.back();
  }

  jhost::Runtime runtime;
  JTrackerObj* tracker = nullptr;
  JTestSourceObj* source = nullptr;
  JTestSinkObj* sink = nullptr;
};

// A 45-byte record of `station` with the six fields as given (each 7 bytes), without CR LF.
std::string record(char station, const std::vector<std::string>& fields);
// A record whose six fields decode to the given hundredths.
std::string recordOf(char station, const int (&values)[6]);

}  // namespace jtest::tracker
