// Handle copies against a bare shared_ptr copy, and string reads over loopback against raw
// recv of the same bytes. Compare each pair in one run: the ratio is what matters, not the time.
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "JServerSocket.h"
#include "JSocket.h"
#include "JSocketInputStream.h"
#include "JSocketOutputStream.h"
#include "JString.h"

namespace {

void BM_SharedPtrCopy(benchmark::State& state) {
  auto text = std::make_shared<const std::string>("channel value");
  for (auto _ : state) {
    auto copy = text;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_SharedPtrCopy);

void BM_JStringHandleCopy(benchmark::State& state) {
  JString text("channel value");
  for (auto _ : state) {
    JString copy = text;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_JStringHandleCopy);

struct LoopbackPair {
  LoopbackPair() : listener(JInetAddress(JString("127.0.0.1")), 0, 1) {
    client = JSocket(JInetAddress(JString("127.0.0.1")), static_cast<unsigned short>(listener.localPort()), 1);
    client.connect();
    listener.accept(server, 5000);
  }
  JServerSocket listener;
  JSocket client;
  JSocket server;
};

constexpr int kMessages = 4096;

// One batch of small zero-ended messages as a peer sends them: [sequence][channel][payload][0].
std::string batch(int payload) {
  std::string one = "\x01\x02" + std::string(static_cast<std::size_t>(payload), 'p') + '\0';
  std::string all;
  for (int i = 0; i < kMessages; ++i) all += one;
  return all;
}

void BM_StringReads(benchmark::State& state) {
  LoopbackPair pair;
  const std::string bytes = batch(static_cast<int>(state.range(0)));
  JSocketOutputStream out(pair.server);
  JSocketInputStream in(pair.client);
  JString message;
  for (auto _ : state) {
    std::thread writer([&] { out.write(JBlock::fromString(bytes)); });
    for (int i = 0; i < kMessages; ++i) in.read(message);
    writer.join();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  state.SetBytesProcessed(state.iterations() * static_cast<long>(bytes.size()));
}
BENCHMARK(BM_StringReads)->Arg(8)->Arg(256);

// The baseline: the same bytes taken by plain recv calls into one buffer, no framing at all.
void BM_RawReceive(benchmark::State& state) {
  LoopbackPair pair;
  const std::string bytes = batch(static_cast<int>(state.range(0)));
  JSocketOutputStream out(pair.server);
  JSocketInputStream in(pair.client);
  for (auto _ : state) {
    std::thread writer([&] { out.write(JBlock::fromString(bytes)); });
    std::size_t got = 0;
    JBlock block;
    while (got < bytes.size()) {
      block.setSize(65536);
      got += static_cast<std::size_t>(in.read(block));
    }
    writer.join();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  state.SetBytesProcessed(state.iterations() * static_cast<long>(bytes.size()));
}
BENCHMARK(BM_RawReceive)->Arg(8)->Arg(256);

}  // namespace
