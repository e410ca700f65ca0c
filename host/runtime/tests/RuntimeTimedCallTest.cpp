// Timed calls (callAt) and idle calls (callWhenIdle): their order and time, where they run among
// the deliveries, what they broadcast, and that a call of a module that is gone or cancelled
// never runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JIntegerData.h"
#include "JTestSupport.h"
#include "Runtime.h"

using namespace jhost;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// One integer input it records, one integer output it broadcasts from wherever it is told to.
class TimedModule : public JAddObj {
 public:
  TimedModule() {
    numInputs = 1;
    numOutputs = 1;
  }
  const char* className() const override { return "TimedModule"; }
  JObject* clone() const override { return new TimedModule(*this); }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(value); }
  void engine(int, JLinkObj& link) override {
    int got = 0;
    link.access(JIntegerData(got));
    received.push_back(got);
    if (onEngine) onEngine(got);
  }
  void send(int v) {
    value = v;
    broadcast(0);
  }

  int value = 0;
  std::vector<int> received;
  std::function<void(int)> onEngine;
};

struct TimedGraph {
  TimedGraph() {
    module = static_cast<TimedModule*>(&runtime.add("m", std::make_unique<TimedModule>()));
    other = static_cast<TimedModule*>(&runtime.add("o", std::make_unique<TimedModule>()));
    source = static_cast<JTestSourceObj*>(&runtime.add("s", std::make_unique<JTestSourceObj>()));
    sink = static_cast<JTestSinkObj*>(&runtime.add("k", std::make_unique<JTestSinkObj>()));
  }
  Runtime runtime;
  TimedModule* module = nullptr;
  TimedModule* other = nullptr;
  JTestSourceObj* source = nullptr;
  JTestSinkObj* sink = nullptr;
};

TEST(RuntimeTimedCall, CallsComeInTheOrderOfTheirTimesAndNeverEarly) {
  TimedGraph g;
  const auto start = Clock::now();
  struct Asked {
    const char* name;
    Clock::duration after;
  };
  const std::vector<Asked> asked = {{"late", 30ms}, {"soon-1", 10ms}, {"soon-2", 10ms}, {"past", -5ms}, {"now", 0ms}};
  std::vector<std::string> ran;
  int early = 0;
  for (const Asked& a : asked) {
    const auto due = start + a.after;
    ASSERT_TRUE(g.runtime.callAt(*g.module, due, [&, due, name = a.name] {
      if (Clock::now() < due) ++early;
      ran.push_back(name);
    }));
  }
  EXPECT_EQ(g.runtime.timedCallCount(), asked.size());
  ASSERT_TRUE(g.runtime.runUntil([&] { return ran.size() == asked.size(); }, 5000ms));
  EXPECT_EQ(ran, (std::vector<std::string>{"past", "now", "soon-1", "soon-2", "late"}));
  EXPECT_EQ(early, 0);
  EXPECT_EQ(g.runtime.timedCallCount(), 0u);
}

TEST(RuntimeTimedCall, ASleepingHostThreadWakesForItsNextCall) {
  // Nothing is queued: only the call's time can wake the host thread before the long deadline.
  TimedGraph g;
  bool ran = false;
  ASSERT_TRUE(g.runtime.callAt(*g.module, Clock::now() + 20ms, [&] {
    ran = true;
    g.runtime.requestStop();
  }));
  const auto start = Clock::now();
  g.runtime.runFor(60s);
  EXPECT_TRUE(ran);
  EXPECT_LT(Clock::now() - start, 30s);
}

// No thread keeps time and the loop does not poll: a graph with nothing to do sleeps once until
// its one timed call and once more until the end of the run, however long those waits are.
TEST(RuntimeTimedCall, AnIdleHostSleepsOnlyUntilItsNextCallAndItsDeadline) {
  TimedGraph g;
  bool ran = false;
  ASSERT_TRUE(g.runtime.callAt(*g.module, Clock::now() + 150ms, [&] { ran = true; }));
  const std::uint64_t before = g.runtime.hostSleeps();
  g.runtime.runFor(300ms);
  EXPECT_TRUE(ran);
  // A wait may come back early (the system may wake a sleeper spuriously), so allow a little.
  EXPECT_GE(g.runtime.hostSleeps() - before, 2u);
  EXPECT_LE(g.runtime.hostSleeps() - before, 4u) << "the host thread woke with nothing to do";
}

TEST(RuntimeTimedCall, ACallDueAlreadyRunsOnceWhatWasQueuedBeforeIsDelivered) {
  TimedGraph g;
  g.runtime.link("s.0", "m.0");
  std::size_t seenByCall = 0;
  bool asked = false;
  g.module->onEngine = [&](int) {
    if (asked) return;
    asked = true;
    // Asked from inside an engine, due at once: it must not run inside this delivery.
    g.runtime.callAt(*g.module, Clock::now() - 1s, [&] { seenByCall = g.module->received.size(); });
  };
  for (int v = 1; v <= 3; ++v) g.source->send(0, v);
  g.runtime.runPending();
  EXPECT_EQ(seenByCall, 3u);
}

// A timed call's broadcasts follow the one delivery rule: queued, delivered after the call has
// returned, in broadcast order, and a module that feeds itself is not entered from within it.
TEST(RuntimeTimedCall, ACallsBroadcastsAreQueuedAndDeliveredAfterItReturns) {
  TimedGraph g;
  g.runtime.link("m.0", "k.0");
  g.runtime.link("m.0", "m.0");  // the module feeds itself
  std::size_t sinkDuringCall = 0;
  std::size_t selfDuringCall = 0;
  g.runtime.callAt(*g.module, Clock::now(), [&] {
    g.module->send(5);
    g.module->send(6);
    sinkDuringCall = g.sink->count();
    selfDuringCall = g.module->received.size();
  });
  g.runtime.runPending();
  EXPECT_EQ(sinkDuringCall, 0u);
  EXPECT_EQ(selfDuringCall, 0u);
  EXPECT_EQ(g.sink->integers(0), (std::vector<int>{5, 6}));
  EXPECT_EQ(g.module->received, (std::vector<int>{5, 6}));
}

TEST(RuntimeTimedCall, CallsOfACancelledOrRemovedModuleNeverRun) {
  TimedGraph g;
  auto ran = std::make_shared<std::vector<std::string>>();
  const auto now = Clock::now();
  g.runtime.callAt(*g.module, now, [ran] { ran->push_back("m"); });
  g.runtime.callAt(*g.other, now + 1ms, [ran] { ran->push_back("o"); });
  g.runtime.callAt(*g.sink, now, [ran] { ran->push_back("k"); });
  g.runtime.callWhenIdle(*g.module, [ran] { ran->push_back("m idle"); });
  g.runtime.callWhenIdle(*g.sink, [ran] { ran->push_back("k idle"); });
  g.runtime.cancelCalls(*g.module);
  EXPECT_EQ(g.runtime.timedCallCount(), 3u);
  g.runtime.remove("k");
  EXPECT_EQ(g.runtime.timedCallCount(), 1u);
  ASSERT_TRUE(g.runtime.runUntil([&] { return !ran->empty(); }, 5000ms));
  EXPECT_EQ(*ran, std::vector<std::string>{"o"});

  // Two calls due in one pass: the first removes the second's module.
  g.runtime.callAt(*g.source, now, [&] { g.runtime.remove("o"); });
  g.runtime.callAt(*g.other, now, [ran] { ran->push_back("o again"); });
  g.runtime.runPending();
  EXPECT_EQ(*ran, std::vector<std::string>{"o"});
  EXPECT_EQ(g.runtime.find("o"), nullptr);
}

TEST(RuntimeTimedCall, ACallThatAsksAgainAtOnceHoldsUpNeitherRunPendingNorOtherThreads) {
  TimedGraph g;
  g.runtime.link("s.0", "k.0");
  int calls = 0;
  std::function<void()> again = [&] {
    ++calls;
    g.runtime.callAt(*g.module, Clock::now(), again);
  };
  g.runtime.callAt(*g.module, Clock::now(), again);
  g.runtime.runPending();
  EXPECT_EQ(calls, 1);
  // A worker's delivery still gets through while the call keeps coming.
  std::thread worker([&] { g.source->send(0, 9); });
  worker.join();
  ASSERT_TRUE(g.runtime.runUntil([&] { return g.sink->count() == 1 && calls > 3; }, 5000ms));
  EXPECT_EQ(g.sink->integers(0), std::vector<int>{9});
  g.runtime.cancelCalls(*g.module);
}

TEST(RuntimeTimedCall, IdleCallsWaitUntilNothingIsQueuedOrDue) {
  TimedGraph g;
  g.runtime.link("s.0", "m.0");
  std::vector<std::string> order;
  g.module->onEngine = [&](int v) {
    order.push_back("value " + std::to_string(v));
    if (v != 1) return;
    g.runtime.callWhenIdle(*g.module, [&] { order.push_back("idle"); });
    g.runtime.callAt(*g.module, Clock::now(), [&] { order.push_back("timed"); });
    // Queued by another thread while this batch runs: it comes before the host is idle.
    std::thread worker([&] { g.source->send(0, 2); });
    worker.join();
  };
  g.source->send(0, 1);
  ASSERT_TRUE(g.runtime.runUntil([&] { return !order.empty() && order.back() == "idle"; }, 5000ms));
  EXPECT_EQ(order, (std::vector<std::string>{"value 1", "timed", "value 2", "idle"}));
}

TEST(RuntimeTimedCall, AnIdleCallThatAsksAgainWaitsForTheNextTimeAndALoopsEndMakesThem) {
  TimedGraph g;
  int calls = 0;
  std::function<void()> again = [&] {
    ++calls;
    g.runtime.callWhenIdle(*g.module, again);
  };
  g.runtime.callWhenIdle(*g.module, again);
  g.runtime.runPending();
  EXPECT_EQ(calls, 1);
  // A loop that ends at its first look makes the idle calls on its way out.
  EXPECT_TRUE(g.runtime.runUntil([] { return true; }, 5000ms));
  EXPECT_EQ(calls, 2);
  g.runtime.cancelCalls(*g.module);
  EXPECT_EQ(g.runtime.timedCallCount(), 0u);
}

TEST(RuntimeTimedCall, OnlyTheHostThreadMayAskAndAFailingCallIsReported) {
  TimedGraph g;
  bool refused = false;
  std::thread other([&] {
    refused = !g.runtime.callAt(*g.module, Clock::now(), [] {}) && !g.runtime.callWhenIdle(*g.module, [] {});
  });
  other.join();
  EXPECT_TRUE(refused);
  EXPECT_EQ(g.runtime.timedCallCount(), 0u);

  jtest::DebugCapture debug;
  bool after = false;
  g.runtime.callAt(*g.module, Clock::now(), [] { throw std::runtime_error("out of paper"); });
  g.runtime.callAt(*g.module, Clock::now(), [&] { after = true; });
  g.runtime.runPending();
  EXPECT_TRUE(debug.contains("timed call failed: out of paper"));
  EXPECT_TRUE(after);
}

}  // namespace
