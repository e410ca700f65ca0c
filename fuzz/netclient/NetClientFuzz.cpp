// Random peer byte streams into the socket client's receive path.
//
// One module in a runtime. Each input gives the channel-count byte and a stream of chunks, each
// written as its own write, so the module's reads see the bytes cut at random points. The
// harness makes each loopback connection itself and hands the module its end (HandedNetClient),
// so an input costs no name lookup and no paced connect attempt. After the last chunk the peer
// closes; the module has taken everything once its worker asks for the next connection. Then
// the module is switched off and must be idle with its worker gone. The module's outputs are
// read by a sink, so every delivered block also crosses the host.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <cstdio>
#include <string>

#include "JAddObj.h"
#include "JBlockData.h"
#include "JException.h"
#include "JInetAddress.h"
#include "JNetClientObj.h"
#include "JServerSocket.h"
#include "JSocket.h"
#include "JSocketOutputStream.h"
#include "Runtime.h"

using namespace jhost;

namespace {

using Clock = std::chrono::steady_clock;

class EnableSource : public JAddObj {
 public:
  EnableSource() { numInputs = 0; numOutputs = 1; }
  JObject* clone() const override { return new EnableSource(*this); }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(value); }
  int value = 0;
};

// Reads every output it is linked to and touches each byte of what it gets.
class TouchingSink : public JAddObj {
 public:
  TouchingSink() { numInputs = JNetClientObj::MAX_CHANNELS; numOutputs = 0; }
  JObject* clone() const override { return new TouchingSink(); }
  int inputType(int) override { return JBlockData::id; }
  void engine(int, JLinkObj& link) override {
    JBlock block;
    link.access(JBlockData(block));
    const char* bytes = block;
    for (int i = 0; i < block.size(); ++i) sum += static_cast<unsigned char>(bytes[i]);
  }
  unsigned long sum = 0;
};

// A socket client whose worker takes each connection from the harness instead of resolving the
// address and connecting: createSocket waits for the next handed socket, already connected, so
// connectSocket only attaches it and reads the channel count. Attempts are not paced (there is
// no listener to spare). Made only here: no graph file can name it.
class HandedNetClient : public JNetClientObj {
 public:
  HandedNetClient() { setAttemptPause(std::chrono::milliseconds(0)); }
  ~HandedNetClient() override { close(); }

  // Host thread, before the module is switched on: the worker's next connection.
  void hand(const JSocket& connected) {
    std::lock_guard<std::mutex> guard(mutex_);
    handed_ = connected;
    hasHanded_ = true;
    stopping_ = false;
    changed_.notify_all();
  }
  // Host thread: true once the worker waits for a connection with none handed, so it has read
  // the last one to its end; waits up to `most` for that. The host thread must come back between
  // two of these waits: the worker may be waiting for it to take a delivery.
  bool waitingForConnection(std::chrono::microseconds most) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, most, [&] { return waiting_ && !hasHanded_; });
  }
  void createSocket() override {
    std::unique_lock<std::mutex> guard(mutex_);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait_for(guard, std::chrono::seconds(10), [&] { return hasHanded_ || stopping_; });
    waiting_ = false;
    if (!hasHanded_) throw new JException("no connection was handed in");
    socket = handed_;
    handed_ = JSocket();
    hasHanded_ = false;
  }
  // close calls this from the host thread after its stop request: a worker waiting for a
  // connection then gives up (its build fails, so it ends idle), and close's wait for it ends.
  void closeSocket() override {
    if (!thread.isCurrentThread()) {
      std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    JNetClientObj::closeSocket();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  JSocket handed_;
  bool hasHanded_ = false;
  bool waiting_ = false;
  bool stopping_ = false;
};

struct Rig {
  Rig() : server(JInetAddress(JString("127.0.0.1")), 0) {
    source = static_cast<EnableSource*>(&runtime.add("enable", std::make_unique<EnableSource>()));
    net = static_cast<HandedNetClient*>(&runtime.add("net", std::make_unique<HandedNetClient>()));
    sink = static_cast<TouchingSink*>(&runtime.add("sink", std::make_unique<TouchingSink>()));
    net->setChannels(JNetClientObj::MAX_CHANNELS, 0);
    runtime.link("enable", 0, "net", 0);
    for (int k = 0; k < JNetClientObj::MAX_CHANNELS; ++k) runtime.link("net", k, "sink", k);
    JSocketOutputStream::setWriteTimeout(500);
  }
  void enable(int value) {
    source->value = value;
    source->broadcast(0);
    runtime.runPending();
  }
  // A loopback connection: the module's end and the peer's.
  bool connect(JSocket& module, JSocket& peer) {
    module = JSocket(JInetAddress(JString("127.0.0.1")), static_cast<unsigned short>(server.localPort()), 1);
    return module.connect() && server.accept(peer, 2000);
  }
  // Runs the host thread until the worker asks for its next connection, within a deadline.
  bool drain() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      runtime.runPending();
      if (net->waitingForConnection(std::chrono::microseconds(100))) return true;
      if (Clock::now() > deadline) return false;
    }
  }

  JServerSocket server;
  Runtime runtime;
  EnableSource* source;
  HandedNetClient* net;
  TouchingSink* sink;
};

// A failed check: says which, then stops the run as a crash would.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "netclient_fuzz: %s\n", what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig* rig = new Rig();  // one runtime and listener for the whole run
  FuzzedDataProvider input(data, size);

  JSocket module, peer;
  if (!rig->connect(module, peer)) fail("no loopback connection to hand in");
  rig->net->hand(module);
  rig->enable(1);
  try {
    JSocketOutputStream out(peer);
    unsigned char count = input.ConsumeIntegral<unsigned char>();
    JBlock countByte(count);
    out.write(countByte);
    while (input.remaining_bytes() > 0) {
      const std::string chunk = input.ConsumeRandomLengthString(64);
      if (chunk.empty()) continue;
      out.write(JBlock::fromString(chunk));
      rig->runtime.runPending();
    }
  } catch (JException* e) {
    delete e;  // the module ended the connection itself (a count out of bounds)
  }
  peer.close();
  // The worker asks for its next connection once it has read this one to its end.
  if (!rig->drain()) fail("the module did not finish reading within 10 s");
  rig->enable(0);
  rig->runtime.runPending();
  if (rig->net->state != 0) fail("the module is not idle after it was switched off");
  if (rig->net->isWorkerAlive()) fail("the worker still runs after the module was switched off");
  return 0;
}
