// OSC output figures, against a baseline measured in the same run:
//   module    28-byte tracker data blocks broadcast on a source's output, delivered by the runtime
//             to JOscOutObj, which sends one datagram each on the host thread
//   liblo     a bare loop that builds the same messages with liblo and sends them with
//             lo_send_message, one after the other on one thread
// Both send to the same liblo server on loopback, which does not read them: the figure is what
// the sender does, not what a receiver keeps up with.
//
//   osc_bench [blocks] [rounds]   (default 200000 blocks, median of 5 rounds)
#include <lo/lo.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommandLine.h"
#include "JAddObj.h"
#include "JBlockData.h"
#include "JOscOutObj.h"
#include "JIntegerProperty.h"
#include "Runtime.h"
#include "OscAddress.h"
#include "TrackerBlock.h"

using namespace jhost;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Stands where the tracker's "datablock" output would: the bench sets the block and broadcasts.
class BlockSource : public JAddObj {
 public:
  BlockSource() {
    numInputs = 0;
    numOutputs = 1;
  }
  JObject* clone() const override { return new BlockSource(*this); }
  int outputType(int) override { return JBlockData::id; }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(block); }
  JBlock block;
};

// Blocks of all four sensors with changing figures, as a tracker in continuous mode gives them.
std::vector<std::string> trackerBlocks(int count) {
  std::vector<std::string> blocks;
  for (int i = 0; i < count; ++i) {
    const std::int32_t values[7] = {i % 4, 1000 + i, -2000 - i, 3000 + 7 * i, 17999 - i, -9000 + i, i * 3};
    std::string bytes;
    for (std::int32_t value : values) {
      const auto bits = static_cast<std::uint32_t>(value);
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((bits >> shift) & 0xff));
    }
    blocks.push_back(bytes);
  }
  return blocks;
}

struct Figure {
  double rate = 0;
  std::uint64_t dropped = 0;
};

Figure moduleRate(long blocks, const std::vector<std::string>& samples, int port) {
  Runtime runtime;
  auto& source = static_cast<BlockSource&>(runtime.add("source", std::make_unique<BlockSource>()));
  auto& osc = static_cast<JOscOutObj&>(runtime.add("osc", std::make_unique<JOscOutObj>()));
  JIntegerProperty portSetting("port", port, 1, 65535);
  osc.updateProperty(portSetting);
  runtime.link("source", 0, "osc", 0);
  runtime.startup("osc");
  std::vector<JBlock> prepared;
  for (const std::string& bytes : samples) prepared.push_back(JBlock::fromString(bytes));

  // Fed in bursts of deliveries; each is sent within its delivery.
  constexpr std::size_t burst = 256;
  const auto start = Clock::now();
  long fed = 0;
  while (fed < blocks) {
    for (std::size_t i = 0; i < burst && fed < blocks; ++i, ++fed) {
      source.block = prepared[static_cast<std::size_t>(fed) % prepared.size()];
      source.broadcast(0);
    }
    runtime.runPending();
  }
  Figure figure;
  figure.rate = static_cast<double>(osc.sent()) / secondsSince(start);
  figure.dropped = osc.dropped();
  return figure;
}

Figure libloRate(long blocks, const std::vector<std::string>& samples, int port) {
  std::vector<osc::TrackerFigures> figures;
  std::vector<std::string> paths;
  for (const std::string& bytes : samples) {
    figures.push_back(*osc::decodeTrackerBlock(reinterpret_cast<const unsigned char*>(bytes.data()),
                                               static_cast<int>(bytes.size())));
    paths.push_back(osc::sensorPath(osc::defaultAddress, figures.back().sensor));
  }
  lo_address address = lo_address_new("127.0.0.1", std::to_string(port).c_str());
  std::uint64_t sent = 0;
  std::uint64_t failed = 0;
  const auto start = Clock::now();
  for (long i = 0; i < blocks; ++i) {
    const std::size_t k = static_cast<std::size_t>(i) % figures.size();
    lo_message message = lo_message_new();
    for (float value : figures[k].values) lo_message_add_float(message, value);
    if (lo_send_message(address, paths[k].c_str(), message) > 0) {
      ++sent;
    } else {
      ++failed;
    }
    lo_message_free(message);
  }
  Figure figure;
  figure.rate = static_cast<double>(sent) / secondsSince(start);
  figure.dropped = failed;
  lo_address_free(address);
  return figure;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  long blocks = 200000, roundsAsked = 5;
  benchcommandline::read(argc, argv, "osc_bench [BLOCKS 1 to 1000000000] [ROUNDS 1 to 1000]",
                         {{1, 1000000000, &blocks}, {1, 1000, &roundsAsked}});
  const int rounds = static_cast<int>(roundsAsked);
  lo_server receiver = lo_server_new(nullptr, nullptr);
  if (receiver == nullptr) {
    std::fprintf(stderr, "osc_bench: liblo made no receiving server\n");
    return 1;
  }
  const int port = lo_server_get_port(receiver);
  const std::vector<std::string> samples = trackerBlocks(1024);
  std::printf("OSC out, %ld tracker blocks per figure, median of %d rounds, to 127.0.0.1:%d\n", blocks,
              rounds, port);
  std::vector<double> modules;
  std::vector<double> baselines;
  std::uint64_t dropped = 0;
  for (int round = 0; round < rounds; ++round) {
    const Figure raw = libloRate(blocks, samples, port);
    const Figure module = moduleRate(blocks, samples, port);
    baselines.push_back(raw.rate);
    modules.push_back(module.rate);
    dropped += module.dropped + raw.dropped;
  }
  const double module = median(modules);
  const double baseline = median(baselines);
  std::printf("blocks to datagrams: module %9.0f /s   liblo send loop %9.0f /s   ratio %.2fx (aim >= 0.70x)\n",
              module, baseline, baseline > 0 ? module / baseline : 0.0);
  std::printf("dropped or failed sends over all rounds: %llu\n", static_cast<unsigned long long>(dropped));
  lo_server_free(receiver);
  return 0;
}
