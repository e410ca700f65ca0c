// Socket client figures, each against a baseline measured in the same run:
//   send     data messages from in-0 through the module to the peer, acknowledged back, against a
//            raw TCP client writing the same frames and reading the same acknowledgements
//   burst    the same with as many blocks queued at once as the window has room for, against the
//            raw client writing those frames in one write
//   receive  peer messages delivered on out-0, against a raw client reading and acknowledging
//   close    time from close being called to its return, connecting and connected
//   link     the highest rate of data blocks at which the module keeps its link to a peer that
//            acknowledges everything at once, with and without that peer echoing each block
// The peer is jnetpeer's core in-process on loopback, the same for the module and the baseline.
//
//   netclient_bench [messages] [rounds] [figure...]
//     default 100000 messages, median of 3 rounds, every figure; name figures (send, burst,
//     receive, link, close), anywhere on the line, to run only those
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommandLine.h"
#include "JAddObj.h"
#include "JBlockData.h"
#include "JBytesData.h"
#include "JException.h"
#include "JInetAddress.h"
#include "JIntegerData.h"
#include "JNetClientObj.h"
#include "JServerSocket.h"
#include "JSocketInputStream.h"
#include "JSocketOutputStream.h"
#include "Runtime.h"
#include "JSocket.h"
#include "NetPeer.h"

using namespace jhost;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Feeds one block output; the bench sets the block and broadcasts on the host thread.
class BlockSource : public JAddObj {
 public:
  BlockSource() { numInputs = 0; numOutputs = 2; }
  JObject* clone() const override { return new BlockSource(*this); }
  int outputType(int port) override { return port == 0 ? JIntegerData::id : JBytesData::id; }
  void access(int, JLinkObj&, const JDataType& data) override {
    data.setValue(enable);
    data.setValue(block);
  }
  int enable = 0;
  JBlock block;
};

// Counts what arrives on its one block input.
class CountingSink : public JAddObj {
 public:
  CountingSink() { numInputs = 1; numOutputs = 0; }
  JObject* clone() const override { return new CountingSink(); }
  int inputType(int) override { return JBlockData::id; }
  void engine(int, JLinkObj& link) override {
    JBlock block;
    link.access(JBlockData(block));
    ++count;
  }
  std::atomic<long> count{0};
};

// The reference peer's core on a free loopback port: it acknowledges every data message and
// counts them, and on request sends messages of its own to its first client under its window.
// Both roads of every figure talk to one of these, so a ratio compares the clients alone.
class BenchPeer {
 public:
  explicit BenchPeer(bool echo = false) : peer_(options(echo)) {
    peer_.setMessageHandler([this](const jnetpeer::PeerMessage&) { ++messages_; });
    peer_.start();
  }
  int port() const { return peer_.port(); }
  long messages() const { return messages_.load(); }

  // Waits for the first client, then queues `count` text messages of `payload` bytes for it on
  // channel 1; the peer's own queue bound holds the sender back. Returns when all are queued,
  // with the time the first went into the queue, or the epoch when no client came.
  Clock::time_point sendToFirstClient(long count, int payload) {
    if (!peer_.waitForClients(1, std::chrono::seconds(10))) return {};
    const int client = peer_.clients().front();
    const std::string text(static_cast<std::size_t>(payload), 'p');
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) {
      if (peer_.send(client, 1, text, jnetpeer::PayloadForm::text, std::chrono::seconds(10)) !=
          jnetpeer::SendResult::queued) {
        break;
      }
    }
    return start;
  }

 private:
  static jnetpeer::PeerOptions options(bool echo) {
    jnetpeer::PeerOptions options;
    options.port = 0;
    options.channels = 1;
    options.echo = echo;
    return options;
  }

  std::atomic<long> messages_{0};
  jnetpeer::NetPeer peer_;  // last: its threads call the handler until it is gone
};

// A module in a runtime, pointed at `port`, with a source on in-0 and a sink on out-0.
struct ModuleRig {
  explicit ModuleRig(int port) {
    source = static_cast<BlockSource*>(&runtime.add("source", std::make_unique<BlockSource>()));
    net = static_cast<JNetClientObj*>(&runtime.add("net", std::make_unique<JNetClientObj>()));
    sink = static_cast<CountingSink*>(&runtime.add("sink", std::make_unique<CountingSink>()));
    net->address = JString("127.0.0.1");
    net->port = port;
    runtime.link("source", 0, "net", 0);
    runtime.link("source", 1, "net", 2);
    runtime.link("net", 0, "sink", 0);
  }
  void enable(int value) {
    source->enable = value;
    source->broadcast(0);
    runtime.runPending();
  }
  bool waitForState(int state) {
    return runtime.runUntil([&] { return net->state == state; }, std::chrono::seconds(10));
  }
  Runtime runtime;
  BlockSource* source;
  JNetClientObj* net;
  CountingSink* sink;
};

int inFlight(const JNetClientObj& net) {
  return (net.sendSequence - net.ackSequence.load() + 128) % 128;
}

// With `burst` the source broadcasts as many blocks as the window has room for before the host
// thread delivers them, as a source that queues several at once does; otherwise one at a time.
double moduleSendRate(long messages, int payload, bool burst) {
  BenchPeer peer;
  ModuleRig rig(peer.port());
  rig.enable(1);
  if (!rig.waitForState(2)) return 0;
  rig.source->block = JBlock::fromString(std::string(payload, 'm'));
  const auto start = Clock::now();
  for (long i = 0; i < messages;) {
    int room = 0;
    while ((room = JNetClientObj::WINDOW - 1 - inFlight(*rig.net)) <= 0) std::this_thread::yield();
    const long count = burst ? std::min<long>(room, messages - i) : 1;
    for (long k = 0; k < count; ++k) rig.source->broadcast(1);
    i += count;
    rig.runtime.runPending();
  }
  // sendSequence is the number the next message takes: one ahead once all are acknowledged.
  while (peer.messages() < messages || inFlight(*rig.net) != 1) std::this_thread::yield();
  const double rate = messages / secondsSince(start);
  rig.enable(0);
  return rate;
}

// The same frames and acknowledgements with nothing but a socket and its streams; with `burst`
// as many frames as the window has room for go out in one write.
double rawSendRate(long messages, int payload, bool burst) {
  BenchPeer peer;
  JSocket socket(JInetAddress(JString("127.0.0.1")), static_cast<unsigned short>(peer.port()), 1);
  if (!socket.connect()) return 0;
  JSocketInputStream in(socket);
  JSocketOutputStream out(socket);
  unsigned char count = 0;
  JBlock countByte(count);
  in.read(countByte);
  std::atomic<long> acked{0};
  std::thread reader([&] {
    try {
      JString ack;
      while (acked.load() < messages) {
        in.read(ack);
        ++acked;
      }
    } catch (JException* e) {
      delete e;
    }
  });
  const JBlock block = JBlock::fromString(std::string(payload, 'r'));
  const auto start = Clock::now();
  unsigned char sequence = 1;
  for (long i = 0; i < messages;) {
    long room = 0;
    while ((room = JNetClientObj::WINDOW - 1 - (i - acked.load())) <= 0) std::this_thread::yield();
    const long count = burst ? std::min(room, messages - i) : 1;
    JBlock frames;
    for (long k = 0; k < count; ++k) {
      unsigned short length = static_cast<unsigned short>(block.size() + 2);
      unsigned char channel = 1;
      JBlock message = JBlock(length) + JBlock(sequence);
      message += JBlock(channel);
      message += block;
      frames += message;
      sequence = static_cast<unsigned char>(sequence % 128 + 1);
    }
    out.write(frames);
    i += count;
  }
  reader.join();
  const double rate = messages / secondsSince(start);
  socket.close();
  return rate;
}

// Time from the peer queueing its first message to the last one delivered on out-0.
double moduleReceiveRate(long messages, int payload) {
  BenchPeer peer;
  ModuleRig rig(peer.port());
  Clock::time_point start{};
  std::thread sender([&] { start = peer.sendToFirstClient(messages, payload); });
  rig.enable(1);
  rig.runtime.runUntil([&] { return rig.sink->count.load() >= messages; }, std::chrono::seconds(120));
  const auto end = Clock::now();
  sender.join();
  const long received = rig.sink->count.load();
  rig.enable(0);
  if (start == Clock::time_point{}) return 0;
  return received / std::chrono::duration<double>(end - start).count();
}

// Time from the peer queueing its first message to the last one read, acknowledged and copied.
double rawReceiveRate(long messages, int payload) {
  BenchPeer peer;
  JSocket socket(JInetAddress(JString("127.0.0.1")), static_cast<unsigned short>(peer.port()), 1);
  if (!socket.connect()) return 0;
  Clock::time_point start{};
  std::thread sender([&] { start = peer.sendToFirstClient(messages, payload); });
  JSocketInputStream in(socket);
  JSocketOutputStream out(socket);
  unsigned char count = 0;
  JBlock countByte(count);
  long received = 0;
  try {
    in.read(countByte);
    JString message;
    while (received < messages) {
      const int length = in.read(message);
      unsigned char sequence = static_cast<unsigned char>(message[0]);
      unsigned char zero = 0;
      out.write(JBlock(sequence) + JBlock(zero));
      JBlock copy(length - 1, static_cast<char*>(message) + 2, 2);
      ++received;
    }
  } catch (JException* e) {
    delete e;
  }
  const auto end = Clock::now();
  sender.join();
  socket.close();
  if (start == Clock::time_point{}) return 0;
  return received / std::chrono::duration<double>(end - start).count();
}

struct LinkRun {
  bool kept = false;
  double rate = 0;  // blocks a second the host thread managed to send
};

// The host thread sends a 28-byte block (a tracker data block's size) every 1/`rate` s for
// `seconds`, running the graph's deliveries in between; the link is kept when no full window
// closed it.
LinkRun runAtRate(int rate, bool echo, double seconds) {
  BenchPeer peer(echo);
  ModuleRig rig(peer.port());
  rig.enable(1);
  if (!rig.waitForState(2)) return {};
  rig.source->block = JBlock::fromString(std::string(28, 'k'));
  const auto gap = std::chrono::nanoseconds(static_cast<long long>(1e9 / rate));
  const auto start = Clock::now();
  const auto end = start + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  auto next = start;
  long sent = 0;
  while (Clock::now() < end && rig.net->state == 2) {
    while (Clock::now() < next) rig.runtime.runPending();
    next += gap;
    rig.source->broadcast(1);
    rig.runtime.runPending();
    ++sent;
  }
  LinkRun run{rig.net->state == 2, sent / secondsSince(start)};
  rig.enable(0);
  return run;
}

struct Latency {
  double median = 0;
  double worst = 0;
};

Latency closeLatency(bool connected, int rounds) {
  std::unique_ptr<BenchPeer> peer;
  int port = 0;
  if (connected) {
    peer = std::make_unique<BenchPeer>();
    port = peer->port();
  } else {
    JServerSocket probe(JInetAddress(JString("127.0.0.1")), 0);
    port = probe.localPort();  // nobody listens there once the probe is gone
  }
  ModuleRig rig(port);
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    rig.enable(1);
    if (!rig.waitForState(connected ? 2 : 1)) break;
    const auto start = Clock::now();
    rig.net->close();
    times.push_back(secondsSince(start) * 1000.0);
  }
  if (times.empty()) return {};
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.back()};
}

// The median of `rounds` runs of each road, the two taking turns, so that a burst of load on a
// shared machine lands in one run of one road rather than in the figure.
struct RatePair {
  double module = 0;
  double raw = 0;
};

template <typename Module, typename Raw>
RatePair medianRates(int rounds, Module module, Raw raw) {
  std::vector<double> modules, raws;
  for (int i = 0; i < rounds; ++i) {
    raws.push_back(raw());
    modules.push_back(module());
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {median(modules), median(raws)};
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  long messages = 100000, roundsAsked = 3;
  struct {
    bool send = false, burst = false, receive = false, link = false, close = false;
  } named;
  benchcommandline::read(argc, argv,
                         "netclient_bench [MESSAGES 1 to 1000000000] [ROUNDS 1 to 1000] [send] [burst] [receive] [link] "
                         "[close] (the figures named, or all)",
                         {{1, 1000000000, &messages}, {1, 1000, &roundsAsked}},
                         {{"send", &named.send},
                          {"burst", &named.burst},
                          {"receive", &named.receive},
                          {"link", &named.link},
                          {"close", &named.close}});
  const int rounds = static_cast<int>(roundsAsked);
  const bool all = !named.send && !named.burst && !named.receive && !named.link && !named.close;
  auto wanted = [&](bool figureNamed) { return all || figureNamed; };
  std::printf("socket client, %ld messages per figure, median of %d rounds, peer: jnetpeer core\n",
              messages, rounds);
  for (bool burst : {false, true}) {
    for (int payload : {16, 1024}) {
      if (!wanted(burst ? named.burst : named.send)) break;
      const RatePair r = medianRates(rounds, [&] { return moduleSendRate(messages, payload, burst); },
                                     [&] { return rawSendRate(messages, payload, burst); });
      std::printf("%s %4d B:%s module %9.0f msg/s   raw client %9.0f msg/s   ratio %.2fx%s\n",
                  burst ? "burst" : "send", payload, burst ? "  " : "   ", r.module, r.raw,
                  r.raw > 0 ? r.module / r.raw : 0.0, burst ? "" : " (aim >= 0.90x)");
    }
  }
  for (int payload : {16, 1024}) {
    if (!wanted(named.receive)) break;
    const RatePair r = medianRates(rounds, [&] { return moduleReceiveRate(messages, payload); },
                                   [&] { return rawReceiveRate(messages, payload); });
    std::printf("receive %4d B: module %9.0f msg/s   raw client %9.0f msg/s   ratio %.2fx (aim >= 0.80x)\n", payload,
                r.module, r.raw, r.raw > 0 ? r.module / r.raw : 0.0);
  }
  for (bool echo : {false, true}) {
    if (!wanted(named.link)) break;
    int highest = 0;
    double managed = 0;
    for (int rate : {5000, 10000, 20000, 40000, 80000, 160000}) {
      // Kept in every one of three runs, or it does not count.
      bool kept = true;
      double slowest = 0;
      for (int run = 0; run < 3 && kept; ++run) {
        const LinkRun r = runAtRate(rate, echo, 2.0);
        kept = r.kept;
        slowest = run == 0 ? r.rate : std::min(slowest, r.rate);
      }
      if (!kept) break;
      highest = rate;
      managed = slowest;
    }
    // Above what the peer takes, the window holds the host thread back: it sends less than asked.
    std::printf("link %-9s kept in three runs of 2 s up to %6d blocks/s asked (%6.0f/s sent)\n",
                echo ? "with echo" : "no echo", highest, managed);
  }
  for (bool connected : {false, true}) {
    if (!wanted(named.close)) break;
    const Latency l = closeLatency(connected, 200);
    std::printf("close while %-10s median %.3f ms   worst %.3f ms   (aim < 5 ms)\n",
                connected ? "connected" : "connecting", l.median, l.worst);
  }
  return 0;
}
