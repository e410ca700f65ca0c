// serial_bench: the serial port module's receive road against a bare read loop on the same kind
// of line, in one run. A pseudo-terminal stands for the device; its far end writes as fast as
// the line takes bytes.
//
//   throughput  8 MiB from the far end: to the module's "data" output delivered on the host
//               thread, against poll and read on the slave in a plain loop
//   latency     one byte written at the far end until the host thread has it, against the same
//               byte reaching the plain loop; median and 99th percentile of 1,000
//
// It prints the figures and the ratios module / bare; the ratio is what matters, not the time.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JBytesData.h"
#include "PseudoTerminal.h"
#include "JStringProperty.h"
#include "Runtime.h"
#include "JSerialObj.h"
#include "JTestSupport.h"

using namespace jhost;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBytes = 8u << 20;
constexpr int kRuns = 5;
constexpr int kPings = 1000;

// Counts what arrives and when the last byte came, without keeping the bytes.
class CountingSink : public JAddObj {
 public:
  CountingSink() {
    numInputs = 1;
    numOutputs = 0;
  }
  const char* className() const override { return "CountingSink"; }
  JObject* clone() const override { return new CountingSink(); }
  int inputType(int) override { return JBytesData::id; }
  void engine(int, JLinkObj& link) override {
    JBlock block;
    link.access(JBytesData(block));
    bytes.fetch_add(static_cast<std::size_t>(block.size()));
    ++chunks;
  }
  std::atomic<std::size_t> bytes{0};
  std::size_t chunks = 0;
};

void writeAll(jtest::PseudoTerminal& pty, std::size_t total) {
  const std::string block(64 * 1024, 'x');
  for (std::size_t sent = 0; sent < total; sent += block.size()) {
    pty.write(block.substr(0, std::min(block.size(), total - sent)), std::chrono::seconds(60));
  }
}

int openSlave(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); }

// Bytes per second through a plain poll and read loop.
double bareThroughput() {
  jtest::PseudoTerminal pty;
  const int fd = openSlave(pty.slavePath());
  std::vector<char> buffer(4096);
  const auto start = Clock::now();
  std::thread device([&] { writeAll(pty, kBytes); });
  std::size_t got = 0;
  while (got < kBytes) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 1000);
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  device.join();
  ::close(fd);
  return kBytes / seconds;
}

struct ModuleGraph {
  explicit ModuleGraph(const std::string& port) {
    auto serial = std::make_unique<JSerialObj>();
    JStringProperty name("port", JString(port.c_str()));
    serial->updateProperty(name);
    module = static_cast<JSerialObj*>(&runtime.add("serial", std::move(serial)));
    sink = static_cast<CountingSink*>(&runtime.add("sink", std::make_unique<CountingSink>()));
    runtime.link("serial.data", "sink.0");
    runtime.startup("serial");
    runtime.runUntil([&] { return module->state() == JSerialObj::open; }, std::chrono::seconds(10));
  }
  ~ModuleGraph() { module->close(); }
  jtest::DebugCapture quiet;
  Runtime runtime;
  JSerialObj* module;
  CountingSink* sink;
};

double moduleThroughput(std::size_t* chunks) {
  jtest::PseudoTerminal pty;
  ModuleGraph graph(pty.slavePath());
  const auto start = Clock::now();
  std::thread device([&] { writeAll(pty, kBytes); });
  graph.runtime.runUntil([&] { return graph.sink->bytes.load() >= kBytes; }, std::chrono::seconds(60));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  device.join();
  *chunks = graph.sink->chunks;
  return kBytes / seconds;
}

struct Spread {
  double median, p99;
};

Spread spreadOf(std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[static_cast<std::size_t>(micros.size() * 0.99)]};
}

Spread bareLatency() {
  jtest::PseudoTerminal pty;
  const int fd = openSlave(pty.slavePath());
  std::vector<double> micros;
  char byte;
  for (int i = 0; i < kPings; ++i) {
    const auto sent = Clock::now();
    pty.write("p");
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 1000);
      if (::read(fd, &byte, 1) == 1) break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  ::close(fd);
  return spreadOf(micros);
}

Spread moduleLatency() {
  jtest::PseudoTerminal pty;
  ModuleGraph graph(pty.slavePath());
  std::vector<double> micros;
  for (int i = 0; i < kPings; ++i) {
    const std::size_t before = graph.sink->bytes.load();
    const auto sent = Clock::now();
    pty.write("p");
    graph.runtime.runUntil([&] { return graph.sink->bytes.load() > before; }, std::chrono::seconds(10));
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  return spreadOf(micros);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  if (!jtest::PseudoTerminal::supported()) {
    std::printf("serial_bench: no pseudo-terminals on this system\n");
    return 0;
  }
  std::vector<double> bare, module;
  std::size_t chunks = 0;
  // Interleaved, so that a busy moment of the machine falls on both alike.
  for (int run = 0; run < kRuns; ++run) {
    bare.push_back(bareThroughput());
    module.push_back(moduleThroughput(&chunks));
  }
  const double bareRate = median(bare), moduleRate = median(module);
  std::printf("throughput, %zu MiB from the far end (median of %d runs)\n", kBytes >> 20, kRuns);
  std::printf("  bare read loop      %8.1f MiB/s\n", bareRate / (1 << 20));
  std::printf("  module to host      %8.1f MiB/s  (%zu chunks, %.0f bytes each)\n", moduleRate / (1 << 20), chunks,
              static_cast<double>(kBytes) / chunks);
  std::printf("  module / bare       %8.2f\n", moduleRate / bareRate);
  const Spread bareSpread = bareLatency();
  const Spread moduleSpread = moduleLatency();
  std::printf("latency, one byte, %d times (microseconds)\n", kPings);
  std::printf("  bare read loop      median %7.1f  p99 %7.1f\n", bareSpread.median, bareSpread.p99);
  std::printf("  module to host      median %7.1f  p99 %7.1f\n", moduleSpread.median, moduleSpread.p99);
  std::printf("  module / bare       median %7.2f  p99 %7.2f\n", moduleSpread.median / bareSpread.median,
              moduleSpread.p99 / bareSpread.p99);
  return 0;
}
