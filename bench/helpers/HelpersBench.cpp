// helpers_bench: how closely the timer keeps its period when every tick travels through the
// runtime to a sink, next to a bare loop that sleeps to the same schedule (the best a paced
// thread can do on this machine); and how fast the printer formats blocks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "JIntegerProperty.h"
#include "Runtime.h"
#include "JTestSupport.h"
#include "JTimerObj.h"
#include "PrinterFormat.h"

using namespace jhost;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTicks = 50;

// Milliseconds per tick, in the counter "ms_per_tick"; the benchmark's own time is the wall
// time of kTicks ticks.
void BM_TimerThroughRuntime(benchmark::State& state) {
  const int period = static_cast<int>(state.range(0));
  double perTick = 0;
  for (auto _ : state) {
    Runtime runtime;
    auto timer = std::make_unique<JTimerObj>();
    JIntegerProperty entered("period", period, 1, 60000);
    timer->updateProperty(entered);
    runtime.add("t", std::move(timer));
    auto& sink = static_cast<JTestSinkObj&>(runtime.add("sink", std::make_unique<JTestSinkObj>()));
    runtime.link("t.tick", "sink.0");
    const auto began = Clock::now();
    runtime.startup("t");
    runtime.runUntil([&] { return sink.count() >= kTicks; }, std::chrono::seconds(60));
    perTick = std::chrono::duration<double, std::milli>(Clock::now() - began).count() / kTicks;
  }
  state.counters["ms_per_tick"] = perTick;
  state.counters["over_period"] = perTick / period;
}
BENCHMARK(BM_TimerThroughRuntime)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareSleepSchedule(benchmark::State& state) {
  const int period = static_cast<int>(state.range(0));
  double perTick = 0;
  for (auto _ : state) {
    const auto began = Clock::now();
    auto due = began;
    for (int i = 0; i < kTicks; ++i) {
      due += std::chrono::milliseconds(period);
      std::this_thread::sleep_until(due);
    }
    perTick = std::chrono::duration<double, std::milli>(Clock::now() - began).count() / kTicks;
  }
  state.counters["ms_per_tick"] = perTick;
  state.counters["over_period"] = perTick / period;
}
BENCHMARK(BM_BareSleepSchedule)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DescribeBytes(benchmark::State& state) {
  const bool text = state.range(1) != 0;
  std::string bytes(static_cast<std::size_t>(state.range(0)), 'a');
  if (!text) bytes[bytes.size() / 2] = '\x01';
  for (auto _ : state) benchmark::DoNotOptimize(printer::describeBytes(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DescribeBytes)->ArgsProduct({{47, 65536}, {1, 0}})->ArgNames({"bytes", "text"});

}  // namespace
