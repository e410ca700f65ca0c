// Deliveries from a worker thread through the runtime against a bare bounded queue (mutex,
// deque, two condition variables) moving the same integers between the same two threads.
// Compare the pair in one run: the ratio is the runtime's overhead per delivery (capture,
// link lookup, debug scope, engine call), not an absolute speed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "JAddObj.h"
#include "JIntegerData.h"
#include "Runtime.h"

using namespace jhost;

namespace {

constexpr std::size_t kBound = 256;

class CountingSource : public JAddObj {
 public:
  CountingSource() { numOutputs = 1; }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(value.load()); }
  void send(int v) {
    value = v;
    broadcast(0);
  }
  std::atomic<int> value{0};
};

class CountingSink : public JAddObj {
 public:
  CountingSink() { numInputs = 1; }
  void engine(int, JLinkObj& link) override {
    int v = 0;
    link.access(JIntegerData(v));
    sum += v;
    count.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<long> count{0};
  long sum = 0;
};

void BM_BareBoundedQueue(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable notEmpty, notFull;
    std::deque<int> queue;
    std::thread producer([&] {
      for (int i = 0; i < values; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        notFull.wait(lock, [&] { return queue.size() < kBound; });
        queue.push_back(i);
        lock.unlock();
        notEmpty.notify_one();
      }
    });
    long sum = 0;
    for (int received = 0; received < values; ++received) {
      std::unique_lock<std::mutex> lock(mutex);
      notEmpty.wait(lock, [&] { return !queue.empty(); });
      sum += queue.front();
      queue.pop_front();
      lock.unlock();
      notFull.notify_one();
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * values);
}
BENCHMARK(BM_BareBoundedQueue)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RuntimeWorkerDeliveries(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Runtime runtime(kBound);
    auto& source = static_cast<CountingSource&>(runtime.add("src", std::make_unique<CountingSource>()));
    auto& sink = static_cast<CountingSink&>(runtime.add("sink", std::make_unique<CountingSink>()));
    runtime.link("src", 0, "sink", 0);
    std::thread worker([&] {
      for (int i = 0; i < values; ++i) source.send(i);
    });
    runtime.runUntil([&] { return sink.count.load() == values; }, std::chrono::minutes(1));
    worker.join();
    benchmark::DoNotOptimize(sink.sum);
  }
  state.SetItemsProcessed(state.iterations() * values);
}
BENCHMARK(BM_RuntimeWorkerDeliveries)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Broadcasts on the host thread itself (a module reacting to its input), delivered by
// runPending: no thread hand-over, so this is the runtime's own cost per delivery.
void BM_RuntimeHostThreadDeliveries(benchmark::State& state) {
  Runtime runtime(kBound);
  auto& source = static_cast<CountingSource&>(runtime.add("src", std::make_unique<CountingSource>()));
  runtime.add("sink", std::make_unique<CountingSink>());
  runtime.link("src", 0, "sink", 0);
  for (auto _ : state) {
    source.send(1);
    runtime.runPending();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RuntimeHostThreadDeliveries);

// Passes every value on: a module that reacts to its input by broadcasting.
class RelaySink : public CountingSink {
 public:
  RelaySink() { numOutputs = 1; }
  void engine(int port, JLinkObj& link) override {
    CountingSink::engine(port, link);
    broadcast(0);
  }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(1); }
};

// A chain of eight modules behind the source: each relay's broadcast inside its delivery is
// queued as every broadcast is. Items are deliveries, so the figure compares with the one above.
void BM_RuntimeChainDeliveries(benchmark::State& state) {
  constexpr int kChain = 8;
  Runtime runtime(kBound);
  auto& source = static_cast<CountingSource&>(runtime.add("src", std::make_unique<CountingSource>()));
  std::string previous = "src";
  for (int i = 0; i < kChain; ++i) {
    const std::string name = "relay" + std::to_string(i);
    runtime.add(name, std::make_unique<RelaySink>());
    runtime.link(previous, 0, name, 0);
    previous = name;
  }
  for (auto _ : state) {
    source.send(1);
    runtime.runPending();
  }
  state.SetItemsProcessed(state.iterations() * kChain);
}
BENCHMARK(BM_RuntimeChainDeliveries);

}  // namespace
