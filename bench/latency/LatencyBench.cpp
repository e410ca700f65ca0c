// Latency of the two roads a record and a message take, one sample at a time, each against the
// bare socket road in the same run:
//   tracker to socket  a reply chunk (one 45-byte record and its CR LF) broadcast on the host
//                      thread to the tracker module's input "data", until the data message of
//                      its 28-byte data block arrives at the peer's end of the connection, which
//                      the socket client module wrote from the host thread.
//                      Baseline: the same 32-byte frame written on a bare connected socket.
//   peer to output     a peer's message written on the socket, until the socket client's worker
//                      has read and acknowledged it and the host thread delivers its block on
//                      out-0 to a sink. Baseline: a bare client thread blocked in a read.
// The peer's end reads without blocking in a busy loop, so that its own wake-up is not counted
// with the road; the arrival times are taken there. Median, 99th percentile and worst of each.
//
//   latency_bench [SAMPLES]   (default 100000)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommandLine.h"
#include "JAddObj.h"
#include "JBlockData.h"
#include "JBytesData.h"
#include "JComponent.h"
#include "JDebugChannel.h"
#include "JIntegerData.h"
#include "JIntegerProperty.h"
#include "JNetClientObj.h"
#include "Runtime.h"
#include "JTrackerObj.h"

using namespace jhost;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);
constexpr int kWarmUp = 1000;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A record of station 1 with its CR LF, as the tracker sends it.
std::string record(int i) {
  char text[64];
  std::snprintf(text, sizeof text, "01 %7.2f%7.2f%7.2f%7.2f%7.2f%7.2f\r\n", (i % 1000) / 10.0,
                -1.5, 2.25, 90.0, -45.5, (i % 360) * 1.0);
  return text;
}

// Broadcasts a block on output 0 (to the tracker's data input) and an integer on output 1 (to
// the socket client's enable input).
class Source : public JAddObj {
 public:
  Source() {
    numInputs = 0;
    numOutputs = 2;
  }
  JObject* clone() const override { return new Source(*this); }
  int outputType(int port) override { return port == 0 ? JBytesData::id : JIntegerData::id; }
  void access(int port, JLinkObj&, const JDataType& data) override {
    if (port == 0) {
      data.setValue(chunk);
    } else {
      data.setValue(enable);
    }
  }
  JBlock chunk;
  int enable = 0;
};

// Stamps the time of every delivery on its input.
class StampingSink : public JAddObj {
 public:
  explicit StampingSink(std::vector<std::int64_t>& stamps) : stamps_(stamps) { numInputs = 1; }
  JObject* clone() const override { return nullptr; }
  int inputType(int) override { return JBlockData::id; }
  void engine(int, JLinkObj& link) override {
    link.access(JBlockData(block_));
    const long at = count.load(std::memory_order_relaxed);
    if (static_cast<std::size_t>(at) < stamps_.size()) stamps_[static_cast<std::size_t>(at)] = nowNs();
    count.store(at + 1, std::memory_order_release);
  }
  std::atomic<long> count{0};

 private:
  std::vector<std::int64_t>& stamps_;
  JBlock block_;
};

int listenOnLoopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  *port = ntohs(address.sin_port);
  return fd;
}

void noDelay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<unsigned short>(port));
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  noDelay(fd);
  return fd;
}

// Waits up to the deadline for a connection on `listener`.
int acceptWithin(int listener) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())) != 1) return -1;
  const int fd = accept(listener, nullptr, nullptr);
  if (fd >= 0) noDelay(fd);
  return fd;
}

bool writeAll(int fd, const void* bytes, std::size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The peer's end of one connection: reads the client's stream without blocking, in a busy
// loop on its own thread, and stamps each data message as it is complete; acknowledges each
// (when `acknowledge`) so that the client's window never closes. Acknowledgements of the client
// ([1][0]: the peer numbers its messages 1) are read and counted.
class SpinningPeerEnd {
 public:
  SpinningPeerEnd(int fd, std::size_t samples, bool acknowledge)
      : fd_(fd), stamps_(samples), acknowledge_(acknowledge), thread_([this] { loop(); }) {}
  ~SpinningPeerEnd() {
    stop_ = true;
    thread_.join();
  }
  long messages() const { return messages_.load(std::memory_order_acquire); }
  long acknowledgements() const { return acks_.load(std::memory_order_acquire); }
  std::int64_t stamp(long i) const { return stamps_[static_cast<std::size_t>(i)]; }

 private:
  void loop() {
    std::string pending;
    char buffer[4096];
    while (!stop_.load(std::memory_order_relaxed)) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0) return;
      if (n < 0) continue;
      const std::int64_t at = nowNs();
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t used = 0;
      while (pending.size() - used >= 2) {
        const auto b0 = static_cast<unsigned char>(pending[used]);
        const auto b1 = static_cast<unsigned char>(pending[used + 1]);
        if (b0 == 1 && b1 == 0) {
          used += 2;
          acks_.fetch_add(1, std::memory_order_release);
          continue;
        }
        const std::size_t length = b0 | (b1 << 8);
        if (pending.size() - used < 2 + length) break;
        const char sequence = pending[used + 2];
        used += 2 + length;
        const long index = messages_.load(std::memory_order_relaxed);
        if (static_cast<std::size_t>(index) < stamps_.size()) stamps_[static_cast<std::size_t>(index)] = at;
        messages_.store(index + 1, std::memory_order_release);
        if (acknowledge_) {
          const char ack[2] = {sequence, 0};
          writeAll(fd_, ack, 2);
        }
      }
      pending.erase(0, used);
    }
  }

  const int fd_;
  std::vector<std::int64_t> stamps_;
  const bool acknowledge_;
  std::atomic<bool> stop_{false};
  std::atomic<long> messages_{0};
  std::atomic<long> acks_{0};
  std::thread thread_;
};

// Spins until `ready()` or the deadline; false at the deadline.
template <class Ready>
bool spinUntil(Ready ready) {
  const auto deadline = Clock::now() + kDeadline;
  while (!ready()) {
    if (Clock::now() > deadline) return false;
  }
  return true;
}

struct Figures {
  double median = 0, p99 = 0, worst = 0;
  bool ok = false;
};

Figures figures(std::vector<double> us) {
  Figures f;
  if (us.empty()) return f;
  std::sort(us.begin(), us.end());
  f.median = us[us.size() / 2];
  f.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  f.worst = us.back();
  f.ok = true;
  return f;
}

void print(const char* road, const Figures& f, const Figures& base) {
  if (!f.ok || !base.ok) {
    std::printf("%-34s FAILED\n", road);
    return;
  }
  std::printf("%-34s %9.1f %9.1f %10.1f   %9.1f %9.1f %10.1f   %6.2f\n", road, f.median, f.p99, f.worst,
              base.median, base.p99, base.worst, f.median / base.median);
}

// A graph of a source, a tracker module (one sensor), a socket client and a sink on out-0,
// with the client connected to the peer listening on `listener`.
struct Rig {
  explicit Rig(int listener, int port, std::vector<std::int64_t>& sinkStamps) {
    source = static_cast<Source*>(&runtime.add("source", std::make_unique<Source>()));
    auto tracker = std::make_unique<JTrackerObj>();
    JIntegerProperty sensors("numberSensors", 1, 1, 4);
    tracker->updateProperty(sensors);
    runtime.add("tracker", std::move(tracker));
    net = static_cast<JNetClientObj*>(&runtime.add("net", std::make_unique<JNetClientObj>()));
    sink = static_cast<StampingSink*>(&runtime.add("sink", std::make_unique<StampingSink>(sinkStamps)));
    net->address = JString("127.0.0.1");
    net->port = port;
    runtime.link("source", 0, "tracker", 0);
    runtime.link("source", 1, "net", 0);
    runtime.link("tracker", 1, "net", 2);
    runtime.link("net", 0, "sink", 0);
    source->enable = 1;
    source->broadcast(1);
    runtime.runPending();
    peerFd = acceptWithin(listener);
    const unsigned char channels = 1;
    if (peerFd >= 0) writeAll(peerFd, &channels, 1);
    connected = peerFd >= 0 && runtime.runUntil([&] { return net->state == 2; }, kDeadline);
  }
  ~Rig() {
    source->enable = 0;
    source->broadcast(1);
    runtime.runPending();
    if (peerFd >= 0) close(peerFd);
  }
  Runtime runtime;
  Source* source = nullptr;
  JNetClientObj* net = nullptr;
  StampingSink* sink = nullptr;
  int peerFd = -1;
  bool connected = false;
};

std::vector<double> latencies(const std::vector<std::int64_t>& start, const std::vector<std::int64_t>& end,
                              long from, long to) {
  std::vector<double> us;
  for (long i = from; i < to; ++i) us.push_back((end[static_cast<std::size_t>(i)] - start[static_cast<std::size_t>(i)]) / 1000.0);
  return us;
}

Figures trackerToSocket(long samples) {
  int port = 0;
  const int listener = listenOnLoopback(&port);
  std::vector<std::int64_t> unused(1);
  Rig rig(listener, port, unused);
  close(listener);
  if (!rig.connected) return {};
  const long total = samples + kWarmUp;
  SpinningPeerEnd peer(rig.peerFd, static_cast<std::size_t>(total), true);
  std::vector<std::int64_t> start(static_cast<std::size_t>(total));
  std::vector<JBlock> chunks;
  for (int i = 0; i < 64; ++i) chunks.push_back(JBlock::fromString(record(i)));
  for (long i = 0; i < total; ++i) {
    rig.source->chunk = chunks[static_cast<std::size_t>(i % 64)];
    start[static_cast<std::size_t>(i)] = nowNs();
    rig.source->broadcast(0);
    rig.runtime.runPending();
    if (!spinUntil([&] { return peer.messages() > i; })) return {};
    // Each sample starts with every message acknowledged, as a record arriving at the device's
    // pace finds it; the worker would otherwise fall behind under a flood and the window close.
    if (!spinUntil([&] { return (rig.net->sendSequence - rig.net->ackSequence.load() + 128) % 128 == 1; })) {
      return {};
    }
  }
  std::vector<std::int64_t> end(static_cast<std::size_t>(total));
  for (long i = 0; i < total; ++i) end[static_cast<std::size_t>(i)] = peer.stamp(i);
  return figures(latencies(start, end, kWarmUp, total));
}

// The same 32-byte frame written on a bare socket to the same kind of peer end.
Figures bareSocketWrite(long samples) {
  int port = 0;
  const int listener = listenOnLoopback(&port);
  const int client = connectTo(port);
  const int peerFd = acceptWithin(listener);
  close(listener);
  if (peerFd < 0) return {};
  const long total = samples + kWarmUp;
  Figures result;
  {
    SpinningPeerEnd peer(peerFd, static_cast<std::size_t>(total), true);
    std::vector<std::int64_t> start(static_cast<std::size_t>(total));
    unsigned char frame[32] = {30, 0, 1, 1};
    char acks[256];
    for (long i = 0; i < total; ++i) {
      start[static_cast<std::size_t>(i)] = nowNs();
      if (!writeAll(client, frame, sizeof frame)) return {};
      if (!spinUntil([&] { return peer.messages() > i; })) return {};
      (void)recv(client, acks, sizeof acks, MSG_DONTWAIT);  // the peer's acknowledgements
    }
    std::vector<std::int64_t> end(static_cast<std::size_t>(total));
    for (long i = 0; i < total; ++i) end[static_cast<std::size_t>(i)] = peer.stamp(i);
    result = figures(latencies(start, end, kWarmUp, total));
  }
  close(client);
  close(peerFd);
  return result;
}

// A peer's message of 16 text bytes on channel 1: [1][1][text][0].
std::string peerMessage() { return std::string("\x01\x01", 2) + std::string(16, 'p') + std::string(1, '\0'); }

Figures peerToOutput(long samples) {
  int port = 0;
  const int listener = listenOnLoopback(&port);
  const long total = samples + kWarmUp;
  std::vector<std::int64_t> delivered(static_cast<std::size_t>(total));
  Rig rig(listener, port, delivered);
  close(listener);
  if (!rig.connected) return {};
  SpinningPeerEnd peer(rig.peerFd, 1, false);  // reads the acknowledgements
  std::vector<std::int64_t> start(static_cast<std::size_t>(total));
  std::atomic<bool> failed{false};
  std::thread writer([&] {
    const std::string message = peerMessage();
    for (long i = 0; i < total && !failed; ++i) {
      start[static_cast<std::size_t>(i)] = nowNs();
      if (!writeAll(rig.peerFd, message.data(), message.size()) ||
          !spinUntil([&] { return rig.sink->count.load(std::memory_order_acquire) > i; })) {
        failed = true;
      }
    }
  });
  // The host thread delivers as a graph's host thread does: it sleeps until work comes.
  const bool done = rig.runtime.runUntil([&] { return failed || rig.sink->count.load() >= total; },
                                         std::chrono::seconds(120));
  failed = failed || !done;
  writer.join();
  if (failed) return {};
  return figures(latencies(start, delivered, kWarmUp, total));
}

// A bare client thread blocked in a read, stamping the message as it reads it whole.
Figures bareSocketRead(long samples) {
  int port = 0;
  const int listener = listenOnLoopback(&port);
  const int client = connectTo(port);
  const int peerFd = acceptWithin(listener);
  close(listener);
  if (peerFd < 0) return {};
  const long total = samples + kWarmUp;
  const std::string message = peerMessage();
  std::vector<std::int64_t> start(static_cast<std::size_t>(total));
  std::vector<std::int64_t> end(static_cast<std::size_t>(total));
  std::atomic<long> read{0};
  std::thread reader([&] {
    std::size_t have = 0;
    char buffer[4096];
    for (long i = 0; i < total;) {
      pollfd p{client, POLLIN, 0};
      if (poll(&p, 1, 10000) != 1) return;
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      have += static_cast<std::size_t>(n);
      while (have >= message.size()) {
        have -= message.size();
        end[static_cast<std::size_t>(i)] = nowNs();
        read.store(++i, std::memory_order_release);
      }
      const char ack[2] = {1, 0};
      writeAll(client, ack, 2);
    }
  });
  bool ok = true;
  {
    SpinningPeerEnd acks(peerFd, 1, false);
    for (long i = 0; i < total && ok; ++i) {
      start[static_cast<std::size_t>(i)] = nowNs();
      ok = writeAll(peerFd, message.data(), message.size()) &&
           spinUntil([&] { return read.load(std::memory_order_acquire) > i; });
    }
    shutdown(client, SHUT_RDWR);
    reader.join();
  }
  close(client);
  close(peerFd);
  if (!ok) return {};
  return figures(latencies(start, end, kWarmUp, total));
}

}  // namespace

int main(int argc, char** argv) {
  long samples = 100000;
  benchcommandline::read(argc, argv, "latency_bench [SAMPLES 1000 to 100000000]", {{1000, 100000000, &samples}});
  JDebugChannel::capture([](const std::string&, const std::string&) {});
  std::printf("latency_bench: %ld samples per road (after %d to warm up), in microseconds\n", samples, kWarmUp);
  std::printf("%-34s %9s %9s %10s   %9s %9s %10s   %6s\n", "road", "median", "p99", "worst", "bare med",
              "bare p99", "bare worst", "ratio");
  const Figures toSocket = trackerToSocket(samples);
  const Figures bareWrite = bareSocketWrite(samples);
  print("reply chunk -> block on socket", toSocket, bareWrite);
  const Figures toOutput = peerToOutput(samples);
  const Figures bareRead = bareSocketRead(samples);
  print("peer message -> delivery on out-0", toOutput, bareRead);
  return toSocket.ok && bareWrite.ok && toOutput.ok && bareRead.ok ? 0 : 1;
}
