// Socket client figures, each against a baseline measured in the same run:
//   send     data messages from in-0 through the module to a peer, acknowledged back, against a
//            raw TCP client writing the same frames and reading the same acknowledgements
//   receive  peer messages delivered on out-0, against a raw client reading and acknowledging
//   close    time from close being called to its return, connecting and connected
//
//   netclient_bench [messages]   (default 100000)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JAddObj.h"
#include "JException.h"
#include "JInetAddress.h"
#include "JNetClientObj.h"
#include "JRuntime.h"
#include "JSocket.h"
#include "JSocketStream.h"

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

// A peer on 127.0.0.1 that serves one connection at a time: it sends the channel count, then
// either acknowledges every data message (sink mode) or sends `toSend` messages of its own,
// numbered 1, under a window of 60 acknowledgements (source mode).
class BenchPeer {
 public:
  BenchPeer(long toSend, int payload) : toSend_(toSend), payload_(payload),
      server_(JInetAddress(JString("127.0.0.1")), 0) {
    thread_ = std::thread([this] { serve(); });
  }
  ~BenchPeer() {
    stop_ = true;
    server_.close();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (client_) client_->close();
    }
    thread_.join();
  }
  int port() const { return server_.localPort(); }
  long messages() const { return messages_.load(); }

 private:
  void serve() {
    while (!stop_) {
      JSocket socket;
      try {
        if (!server_.accept(socket, 50)) continue;
      } catch (JException* e) {
        delete e;
        return;
      }
      {
        std::lock_guard<std::mutex> guard(mutex_);
        client_ = std::make_unique<JSocket>(socket);
      }
      try {
        JSocketInputStream in(socket);
        JSocketOutputStream out(socket);
        out.write(JBlock::fromString(std::string(1, '\x01')));
        if (toSend_ > 0) {
          sendAll(in, out);
        } else {
          acknowledgeAll(in, out);
        }
      } catch (JException* e) {
        delete e;  // the client went
      }
      socket.close();
    }
  }

  void acknowledgeAll(JSocketInputStream& in, JSocketOutputStream& out) {
    std::vector<char> pending;
    JBlock chunk;
    for (;;) {
      chunk.setSize(65536);
      const int got = in.read(chunk);
      pending.insert(pending.end(), static_cast<char*>(chunk), static_cast<char*>(chunk) + got);
      std::string acks;
      std::size_t at = 0;
      while (at + 2 <= pending.size()) {
        const std::size_t length = static_cast<unsigned char>(pending[at]) |
                                   (static_cast<unsigned char>(pending[at + 1]) << 8);
        if (at + 2 + length > pending.size()) break;
        acks += pending[at + 2];
        acks += '\0';
        at += 2 + length;
        ++messages_;
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
      if (!acks.empty()) out.write(JBlock::fromString(acks));
    }
  }

  void sendAll(JSocketInputStream& in, JSocketOutputStream& out) {
    std::atomic<long> acked{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
      try {
        JBlock chunk;
        while (!done) {
          chunk.setSize(4096);
          acked += in.read(chunk) / 2;  // the client sends nothing but "1, 0"
        }
      } catch (JException* e) {
        delete e;
      }
    });
    const JBlock message = JBlock::fromString(std::string("\x01\x01") + std::string(payload_, 'p') + '\0');
    try {
      for (long sent = 0; sent < toSend_ && !stop_; ++sent) {
        while (sent - acked.load() >= 60 && !stop_) std::this_thread::yield();
        out.write(message);
        ++messages_;
      }
      while (acked.load() < toSend_ && !stop_) std::this_thread::yield();
    } catch (JException* e) {
      delete e;  // the client went before the end
    }
    done = true;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (client_) client_->close();
    }
    reader.join();
  }

  const long toSend_;
  const int payload_;
  JServerSocket server_;
  std::atomic<bool> stop_{false};
  std::atomic<long> messages_{0};
  std::mutex mutex_;
  std::unique_ptr<JSocket> client_;
  std::thread thread_;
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
  JRuntime runtime;
  BlockSource* source;
  JNetClientObj* net;
  CountingSink* sink;
};

int inFlight(const JNetClientObj& net) {
  return (net.sendSequence - net.ackSequence.load() + 128) % 128;
}

double moduleSendRate(long messages, int payload) {
  BenchPeer peer(0, payload);
  ModuleRig rig(peer.port());
  rig.enable(1);
  if (!rig.waitForState(2)) return 0;
  rig.source->block = JBlock::fromString(std::string(payload, 'm'));
  const auto start = Clock::now();
  for (long i = 0; i < messages; ++i) {
    while (inFlight(*rig.net) >= JNetClientObj::WINDOW - 1) std::this_thread::yield();
    rig.source->broadcast(1);
    rig.runtime.runPending();
  }
  // sendSequence is the number the next message takes: one ahead once all are acknowledged.
  while (peer.messages() < messages || inFlight(*rig.net) != 1) std::this_thread::yield();
  const double rate = messages / secondsSince(start);
  rig.enable(0);
  return rate;
}

// The same frames and acknowledgements with nothing but a socket and its streams.
double rawSendRate(long messages, int payload) {
  BenchPeer peer(0, payload);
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
  for (long i = 0; i < messages; ++i) {
    while (i - acked.load() >= JNetClientObj::WINDOW - 1) std::this_thread::yield();
    unsigned short length = static_cast<unsigned short>(block.size() + 2);
    unsigned char channel = 1;
    JBlock message = JBlock(length) + JBlock(sequence);
    message += JBlock(channel);
    message += block;
    out.write(message);
    sequence = static_cast<unsigned char>(sequence % 128 + 1);
  }
  reader.join();
  const double rate = messages / secondsSince(start);
  socket.close();
  return rate;
}

double moduleReceiveRate(long messages, int payload) {
  BenchPeer peer(messages, payload);
  ModuleRig rig(peer.port());
  const auto start = Clock::now();
  rig.enable(1);
  rig.runtime.runUntil([&] { return rig.sink->count.load() >= messages; }, std::chrono::seconds(120));
  const double rate = rig.sink->count.load() / secondsSince(start);
  rig.enable(0);
  return rate;
}

double rawReceiveRate(long messages, int payload) {
  BenchPeer peer(messages, payload);
  const auto start = Clock::now();
  JSocket socket(JInetAddress(JString("127.0.0.1")), static_cast<unsigned short>(peer.port()), 1);
  if (!socket.connect()) return 0;
  JSocketInputStream in(socket);
  JSocketOutputStream out(socket);
  unsigned char count = 0;
  JBlock countByte(count);
  in.read(countByte);
  long received = 0;
  try {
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
  const double rate = received / secondsSince(start);
  socket.close();
  return rate;
}

struct Latency {
  double median = 0;
  double worst = 0;
};

Latency closeLatency(bool connected, int rounds) {
  std::unique_ptr<BenchPeer> peer;
  int port = 0;
  if (connected) {
    peer = std::make_unique<BenchPeer>(0, 16);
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

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const long messages = argc > 1 ? std::atol(argv[1]) : 100000;
  std::printf("socket client, %ld messages per figure\n", messages);
  for (int payload : {16, 1024}) {
    const double raw = rawSendRate(messages, payload);
    const double module = moduleSendRate(messages, payload);
    std::printf("send %4d B:    module %9.0f msg/s   raw client %9.0f msg/s   ratio %.2fx (aim >= 0.70x)\n",
                payload, module, raw, raw > 0 ? module / raw : 0.0);
  }
  for (int payload : {16, 1024}) {
    const double raw = rawReceiveRate(messages, payload);
    const double module = moduleReceiveRate(messages, payload);
    std::printf("receive %4d B: module %9.0f msg/s   raw client %9.0f msg/s   ratio %.2fx\n", payload,
                module, raw, raw > 0 ? module / raw : 0.0);
  }
  for (bool connected : {false, true}) {
    const Latency l = closeLatency(connected, 200);
    std::printf("close while %-10s median %.3f ms   worst %.3f ms   (aim < 5 ms)\n",
                connected ? "connected" : "connecting", l.median, l.worst);
  }
  return 0;
}
