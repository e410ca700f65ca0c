// Random peer byte streams into the socket client's receive path.
//
// One module in a runtime, connected over loopback to a peer made here. Each input gives the
// channel-count byte and a stream of chunks, each written as its own write, so the module's
// reads see the bytes cut at random points. After the last chunk the peer closes; the module
// has taken everything once it makes its next connection. The module's outputs are read by a
// sink, so every delivered block also crosses the host.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "JAddObj.h"
#include "JBlockData.h"
#include "JException.h"
#include "JInetAddress.h"
#include "JNetClientObj.h"
#include "JServerSocket.h"
#include "JSocketOutputStream.h"
#include "Runtime.h"
#include "JSocket.h"

namespace {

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

struct Rig {
  Rig() : server(JInetAddress(JString("127.0.0.1")), 0) {
    source = static_cast<EnableSource*>(&runtime.add("enable", std::make_unique<EnableSource>()));
    net = static_cast<JNetClientObj*>(&runtime.add("net", std::make_unique<JNetClientObj>()));
    sink = static_cast<TouchingSink*>(&runtime.add("sink", std::make_unique<TouchingSink>()));
    net->address = JString("127.0.0.1");
    net->port = server.localPort();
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
  // Accepts the module's next connection, delivering what the module broadcasts meanwhile.
  bool accept(JSocket& socket) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (server.accept(socket, 2)) return true;
      runtime.runPending();
    }
    return false;
  }

  JServerSocket server;
  Runtime runtime;
  EnableSource* source;
  JNetClientObj* net;
  TouchingSink* sink;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig* rig = new Rig();  // one connection setup for the whole run
  FuzzedDataProvider input(data, size);

  rig->enable(1);
  JSocket peer;
  if (!rig->accept(peer)) __builtin_trap();  // the module never connected: a hang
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
  // The module's next connection shows that it has read this one to its end.
  JSocket next;
  if (!rig->accept(next)) __builtin_trap();
  rig->enable(0);
  next.close();
  rig->runtime.runPending();
  if (rig->net->state != 0 || rig->net->isWorkerAlive()) __builtin_trap();
  return 0;
}
