#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <utility>

#include "JBlockData.h"
#include "JBytesData.h"
#include "JException.h"
#include "JIntegerData.h"
#include "RunMonitor.h"
#include "Runtime.h"
#include "JTestSupport.h"
#include "JThread.h"

using namespace jhost;

namespace {

using std::chrono::milliseconds;

// A thread body that sends 0, 1, 2, ... on output 0 of a test source.
class Feeder : public JObject {
 public:
  Feeder(JTestSourceObj& source, int count) : source_(source), count_(count) {}
  void run() override {
    for (int i = 0; i < count_; ++i) source_.send(0, i);
    finished = true;
  }
  std::atomic<bool> finished{false};

 private:
  JTestSourceObj& source_;
  int count_;
};

struct Graph {
  explicit Graph(std::size_t bound = 4096, std::vector<int> types = {JIntegerData::id})
      : runtime(bound) {
    source = static_cast<JTestSourceObj*>(
        &runtime.add("src", std::make_unique<JTestSourceObj>(types)));
    sink = static_cast<JTestSinkObj*>(&runtime.add("sink", std::make_unique<JTestSinkObj>(types)));
    runtime.link("src", 0, "sink", 0);
  }
  Runtime runtime;
  JTestSourceObj* source;
  JTestSinkObj* sink;
};

std::vector<int> upTo(int n) {
  std::vector<int> values(n);
  std::iota(values.begin(), values.end(), 0);
  return values;
}

TEST(RuntimeDeliveryTest, BroadcastValueIsCapturedAtOnceAndDeliveredOnTheHostThread) {
  Graph g;
  g.source->send(0, 5);
  g.source->setInteger(0, 6);  // after the broadcast: must not reach the delivery
  EXPECT_EQ(g.sink->count(), 0u) << "deliveries wait for the host thread's loop";
  EXPECT_EQ(g.runtime.queuedCount(), 1u);
  EXPECT_EQ(g.runtime.runPending(), 1u);
  EXPECT_EQ(g.sink->integers(0), std::vector<int>{5});
  EXPECT_EQ(g.sink->deliveries()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(g.runtime.deliveredCount(), 1u);
}

TEST(RuntimeDeliveryTest, EachLinkOfAnOutputGetsTheValue) {
  Graph g;
  auto& second = static_cast<JTestSinkObj&>(g.runtime.add("second", std::make_unique<JTestSinkObj>()));
  g.runtime.link("src", 0, "second", 0);
  for (int v : {1, 2, 3}) g.source->send(0, v);
  EXPECT_EQ(g.runtime.runPending(), 6u);
  EXPECT_EQ(g.sink->integers(0), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(second.integers(0), (std::vector<int>{1, 2, 3}));
}

TEST(RuntimeDeliveryTest, BroadcastOnAMissingOutputIsIgnored) {
  Graph g;
  g.source->numOutputs = 1;
  g.runtime.broadcast(*g.source, 1);
  g.runtime.broadcast(*g.source, -1);
  g.source->broadcast(1);
  // A port that existed when linked but is gone now is ignored as well.
  g.source->numOutputs = 0;
  g.source->send(0, 3);
  EXPECT_EQ(g.runtime.queuedCount(), 0u);
  EXPECT_EQ(g.runtime.runPending(), 0u);
  EXPECT_EQ(g.sink->count(), 0u);
}

TEST(RuntimeDeliveryTest, ALinkedInputBeyondALoweredCountStillGetsItsValue) {
  Runtime runtime;
  auto& source = static_cast<JTestSourceObj&>(runtime.add("src", std::make_unique<JTestSourceObj>()));
  auto& sink = static_cast<JTestSinkObj&>(
      runtime.add("sink", std::make_unique<JTestSinkObj>(std::vector<int>{1, 1, 1})));
  runtime.link("src", 0, "sink", 2);
  source.send(0, 4);
  sink.numInputs = 1;  // as a module does that resizes its ports from a worker
  source.send(0, 5);
  runtime.runPending();
  EXPECT_EQ(sink.integers(2), (std::vector<int>{4, 5}));
}

TEST(RuntimeDeliveryTest, ABlockOverTheSourcesMemoryIsCopiedWhenBroadcast) {
  Graph g(16, {JBytesData::id});
  char buffer[5] = {'f', 'i', 'r', 's', 't'};
  g.source->send(0, JBlock(5, buffer, JBlock::VIEW));
  std::memcpy(buffer, "later", 5);
  g.runtime.runPending();
  EXPECT_EQ(g.sink->blocks(0), std::vector<std::string>{"first"});
}

TEST(RuntimeDeliveryTest, BytesAndBlocksTravelToEachOther) {
  Runtime runtime;
  auto& source = static_cast<JTestSourceObj&>(
      runtime.add("src", std::make_unique<JTestSourceObj>(std::vector<int>{JBytesData::id, JBlockData::id})));
  auto& sink = static_cast<JTestSinkObj&>(
      runtime.add("sink", std::make_unique<JTestSinkObj>(std::vector<int>{JBlockData::id, JBytesData::id})));
  runtime.link("src", 0, "sink", 0);
  runtime.link("src", 1, "sink", 1);
  source.sendBytes(0, std::string("by\0tes", 6));
  source.sendBytes(1, "block");
  runtime.runPending();
  EXPECT_EQ(sink.blocks(0), std::vector<std::string>{std::string("by\0tes", 6)});
  EXPECT_EQ(sink.blocks(1), std::vector<std::string>{"block"});
}

TEST(RuntimeDeliveryTest, FloodFromAWorkerArrivesWholeInOrderWithinTheBound) {
  constexpr std::size_t kBound = 16;
  constexpr int kValues = 100000;
  Graph g(kBound);
  Feeder feeder(*g.source, kValues);
  JThread worker(&feeder);
  worker.start();
  const bool all = g.runtime.runUntil([&] { return g.sink->count() == kValues; }, milliseconds(60000));
  worker.waitFor();
  ASSERT_TRUE(all) << "delivered " << g.sink->count() << " of " << kValues;
  EXPECT_EQ(g.sink->integers(0), upTo(kValues));
  EXPECT_LE(g.runtime.peakQueued(), kBound);
  EXPECT_GE(g.runtime.peakQueued(), 1u);
  for (const auto& d : g.sink->deliveries()) {
    ASSERT_EQ(d.thread, std::this_thread::get_id()) << "every engine call on the host thread";
  }
}

TEST(RuntimeDeliveryTest, HostWaitingForAWorkerBlockedOnAFullQueueDoesNotDeadlock) {
  constexpr std::size_t kBound = 4;
  constexpr int kValues = 1000;
  Graph g(kBound);
  Feeder feeder(*g.source, kValues);
  JThread worker(&feeder);
  worker.start();
  // The worker fills the queue and then waits for room, which this thread does not make.
  ASSERT_TRUE(jtest::eventually([&] { return g.runtime.queuedCount() == kBound; }));
  EXPECT_FALSE(feeder.finished);
  worker.waitFor();  // wakes the waiting worker and lets it queue beyond the bound
  EXPECT_TRUE(feeder.finished);
  EXPECT_EQ(g.runtime.runPending(), static_cast<std::size_t>(kValues));
  EXPECT_EQ(g.sink->integers(0), upTo(kValues));
}

TEST(RuntimeDeliveryTest, AWorkerWaitingForRoomGetsItWhenTheHostStopsInsideABatch) {
  // The host takes the queue in batches and tells waiting pushers once per batch; a run that
  // ends part-way through one must still hand the room it made to the worker.
  constexpr std::size_t kBound = 8;
  constexpr int kValues = 2000;
  for (const std::size_t stopAt : {3u, 50u, 501u}) {
    Graph g(kBound);
    Feeder feeder(*g.source, kValues);
    JThread worker(&feeder);
    worker.start();
    ASSERT_TRUE(g.runtime.runUntil([&] { return g.sink->count() >= stopAt; }, milliseconds(60000)));
    EXPECT_TRUE(jtest::eventually([&] { return g.runtime.queuedCount() == kBound; }))
        << "the worker fills the room again; stopped at " << stopAt << ", queued "
        << g.runtime.queuedCount();
    ASSERT_TRUE(g.runtime.runUntil([&] { return g.sink->count() == kValues; }, milliseconds(60000)));
    worker.waitFor();
    EXPECT_EQ(g.sink->integers(0), upTo(kValues));
  }
}

TEST(RuntimeDeliveryTest, SeveralWorkersKeepTheOrderOfEachLink) {
  constexpr int kWorkers = 4;
  constexpr int kValues = 20000;
  constexpr std::size_t kBound = 8;
  Runtime runtime(kBound);
  auto& sink = static_cast<JTestSinkObj&>(
      runtime.add("sink", std::make_unique<JTestSinkObj>(std::vector<int>(kWorkers, JIntegerData::id))));
  std::vector<std::unique_ptr<Feeder>> feeders;
  std::vector<JThread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    const std::string name = "src" + std::to_string(w);
    auto& source = static_cast<JTestSourceObj&>(runtime.add(name, std::make_unique<JTestSourceObj>()));
    runtime.link(name, 0, "sink", w);
    feeders.push_back(std::make_unique<Feeder>(source, kValues));
    threads.emplace_back(feeders.back().get());
  }
  for (auto& thread : threads) thread.start();
  const bool all = runtime.runUntil([&] { return sink.count() == kWorkers * kValues; },
                                    milliseconds(60000));
  for (auto& thread : threads) thread.waitFor();
  ASSERT_TRUE(all) << "delivered " << sink.count();
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(sink.integers(w), upTo(kValues)) << "worker " << w;
  EXPECT_LE(runtime.peakQueued(), kBound);
}

TEST(RuntimeDeliveryTest, DeliveriesLeftInATakenBatchCountAsQueuedAndKeepTheirOrder) {
  // The host takes what is queued in one go; stopping in the middle must neither lose nor
  // reorder the rest, and what is left still counts against the bound.
  for (const int stopAfter : {1, 3, 7}) {
    Graph g;
    for (int i = 0; i < 8; ++i) g.source->send(0, i);
    ASSERT_TRUE(g.runtime.runUntil([&] { return g.sink->count() == static_cast<std::size_t>(stopAfter); },
                                   milliseconds(60000)));
    EXPECT_EQ(g.runtime.queuedCount(), static_cast<std::size_t>(8 - stopAfter)) << "stopped after " << stopAfter;
    g.source->send(0, 8);  // queued behind what is left of the batch
    EXPECT_EQ(g.runtime.runPending(), static_cast<std::size_t>(9 - stopAfter));
    EXPECT_EQ(g.sink->integers(0), upTo(9)) << "stopped after " << stopAfter;
    EXPECT_EQ(g.runtime.queuedCount(), 0u);
  }
}

// Unlinks a given link from its engine on the first value it gets.
class UnlinkingObj : public JAddObj {
 public:
  UnlinkingObj() { numInputs = 1; }
  void engine(int, JLinkObj&) override {
    ++calls;
    if (target != nullptr) runtime->unlink(*std::exchange(target, nullptr));
  }
  Runtime* runtime = nullptr;
  const JLinkObj* target = nullptr;
  int calls = 0;
};

TEST(RuntimeDeliveryTest, UnlinkDuringADeliveryDropsWhatTheBatchStillHoldsForThatLink) {
  Runtime runtime;
  auto& source = static_cast<JTestSourceObj&>(runtime.add("src", std::make_unique<JTestSourceObj>()));
  auto& unlinker = static_cast<UnlinkingObj&>(runtime.add("unlinker", std::make_unique<UnlinkingObj>()));
  auto& sink = static_cast<JTestSinkObj&>(runtime.add("sink", std::make_unique<JTestSinkObj>()));
  runtime.link("src", 0, "unlinker", 0);  // first: its deliveries come before the sink's
  unlinker.runtime = &runtime;
  unlinker.target = &runtime.link("src", 0, "sink", 0);
  for (int i = 0; i < 3; ++i) source.send(0, i);
  EXPECT_EQ(runtime.runPending(), 3u) << "only the unlinker's three deliveries";
  EXPECT_EQ(unlinker.calls, 3);
  EXPECT_EQ(sink.count(), 0u);
  EXPECT_EQ(runtime.queuedCount(), 0u);
  source.send(0, 3);
  EXPECT_EQ(runtime.runPending(), 1u) << "the index no longer holds the removed link";
}

// Deliveries hold their link: whatever takes the link out of the graph while some of them wait,
// from its own engine or from outside a delivery, the waiting ones are dropped and nothing
// touches the link once it is gone (AddressSanitizer).
TEST(RuntimeDeliveryTest, ALinkTakenOutWhileDeliveriesWaitOnItDropsThemAndOutlivesTheOneRunning) {
  enum class Out { byItsOwnEngine, unlinkedOutside, destinationRemoved };
  for (Out out : {Out::byItsOwnEngine, Out::unlinkedOutside, Out::destinationRemoved}) {
    Runtime runtime;
    auto& source = static_cast<JTestSourceObj&>(runtime.add("src", std::make_unique<JTestSourceObj>()));
    auto& unlinker = static_cast<UnlinkingObj&>(runtime.add("unlinker", std::make_unique<UnlinkingObj>()));
    unlinker.runtime = &runtime;
    const JLinkObj& waitedOn = runtime.link("src", 0, "unlinker", 0);
    if (out == Out::byItsOwnEngine) unlinker.target = &waitedOn;
    // Three queued by the host thread and three by another thread, behind them.
    for (int i = 0; i < 3; ++i) source.send(0, i);
    std::thread([&] {
      for (int i = 3; i < 6; ++i) source.send(0, i);
    }).join();
    ASSERT_EQ(runtime.queuedCount(), 6u);
    if (out == Out::unlinkedOutside) runtime.unlink(waitedOn);
    if (out == Out::destinationRemoved) runtime.remove("unlinker");
    const std::size_t expected = out == Out::byItsOwnEngine ? 1 : 0;
    EXPECT_EQ(runtime.runPending(), expected) << static_cast<int>(out);
    if (out != Out::destinationRemoved) {
      EXPECT_EQ(unlinker.calls, static_cast<int>(expected)) << static_cast<int>(out);
    }
    EXPECT_EQ(runtime.queuedCount(), 0u) << static_cast<int>(out);
    EXPECT_TRUE(runtime.links().empty()) << static_cast<int>(out);
  }
}

TEST(RuntimeDeliveryTest, OutputIndexFollowsLinksMadeAndRemoved) {
  // Each step changes the links of one output; a broadcast then reaches exactly the inputs
  // linked at that moment, in the order the links were made.
  Runtime runtime;
  auto& source = static_cast<JTestSourceObj&>(
      runtime.add("src", std::make_unique<JTestSourceObj>(std::vector<int>{JIntegerData::id, JIntegerData::id})));
  auto& sink = static_cast<JTestSinkObj&>(
      runtime.add("sink", std::make_unique<JTestSinkObj>(std::vector<int>(3, JIntegerData::id))));
  const JLinkObj& a = runtime.link("src", 0, "sink", 0);
  runtime.link("src", 1, "sink", 1);
  const JLinkObj& c = runtime.link("src", 0, "sink", 2);
  auto portsReached = [&](int value) {
    sink.clear();
    source.send(0, value);
    runtime.runPending();
    std::vector<int> ports;
    for (const auto& d : sink.deliveries()) ports.push_back(d.port);
    return ports;
  };
  EXPECT_EQ(portsReached(1), (std::vector<int>{0, 2}));
  runtime.unlink(a);
  EXPECT_EQ(portsReached(2), (std::vector<int>{2}));
  runtime.link("src", 0, "sink", 0);
  EXPECT_EQ(portsReached(3), (std::vector<int>{2, 0}));
  runtime.unlink(c);
  EXPECT_EQ(portsReached(4), (std::vector<int>{0}));
  runtime.remove("sink");
  source.send(0, 5);
  EXPECT_EQ(runtime.runPending(), 0u);
}

TEST(RuntimeDeliveryTest, HostThreadBroadcastsNeverWaitForRoom) {
  Graph g(2);
  for (int i = 0; i < 50; ++i) g.source->send(0, i);
  EXPECT_EQ(g.runtime.queuedCount(), 50u);
  g.runtime.runPending();
  EXPECT_EQ(g.sink->integers(0), upTo(50));
}

TEST(RuntimeDeliveryTest, HostBroadcastsQueueBehindWhatAWorkerQueuedBefore) {
  Graph g;
  g.source->send(0, 0);
  g.source->send(0, 1);
  Feeder feeder(*g.source, 1);  // sends 0 from a worker, after the host's 0 and 1
  JThread worker(&feeder);
  worker.start();
  worker.waitFor();
  ASSERT_TRUE(feeder.finished.load());
  g.source->send(0, 2);  // queued behind the worker's value, not ahead of it
  EXPECT_EQ(g.runtime.queuedCount(), 4u);
  EXPECT_EQ(g.runtime.runPending(), 4u);
  EXPECT_EQ(g.sink->integers(0), (std::vector<int>{0, 1, 0, 2}));
}

// Feeds itself two values ahead: each value it gets comes back on its output as the value plus
// two, until a limit, so the host thread always has two of its own deliveries queued while it
// runs another (the batch is never used up when it queues).
class LeapfrogObj : public JAddObj {
 public:
  explicit LeapfrogObj(int limit) : limit_(limit) {
    numInputs = 1;
    numOutputs = 1;
  }
  void engine(int, JLinkObj& link) override {
    int value = 0;
    link.access(JIntegerData(value));
    if (value + 2 >= limit_) return;
    next_ = value + 2;
    broadcast(0);
  }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(next_); }
  void start(int first) {
    next_ = first;
    broadcast(0);
  }

 private:
  int limit_;
  int next_ = 0;
};

TEST(RuntimeDeliveryTest, ALongChainOfHostDeliveriesKeepsItsOrder) {
  constexpr int kLimit = 5000;
  Runtime runtime(16);
  auto& leap = static_cast<LeapfrogObj&>(runtime.add("leap", std::make_unique<LeapfrogObj>(kLimit)));
  auto& sink = static_cast<JTestSinkObj&>(
      runtime.add("sink", std::make_unique<JTestSinkObj>(std::vector<int>{JIntegerData::id})));
  runtime.link("leap", 0, "leap", 0);
  runtime.link("leap", 0, "sink", 0);
  leap.start(0);
  leap.start(1);
  // Every value from 0 to kLimit - 1 is broadcast once and reaches both links.
  EXPECT_EQ(runtime.runPending(), static_cast<std::size_t>(2 * kLimit));
  EXPECT_EQ(sink.integers(0), upTo(kLimit));
  EXPECT_LE(runtime.peakQueued(), 6u) << "the chain holds a few deliveries at a time";
  EXPECT_EQ(runtime.queuedCount(), 0u);
}

// Re-broadcasts every value it gets, plus one, until a limit: deliveries queued by deliveries.
class RelayObj : public JAddObj {
 public:
  RelayObj() {
    numInputs = 1;
    numOutputs = 1;
  }
  void engine(int, JLinkObj& link) override {
    link.access(JIntegerData(value));
    if (value < 10) {
      ++value;
      broadcast(0);
    }
  }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(value); }
  int value = 0;
};

TEST(RuntimeDeliveryTest, RunPendingIncludesWhatDeliveriesQueue) {
  Runtime runtime;
  auto& relay = static_cast<RelayObj&>(runtime.add("relay", std::make_unique<RelayObj>()));
  runtime.link("relay", 0, "relay", 0);
  relay.broadcast(0);
  EXPECT_EQ(runtime.runPending(), 11u);
  EXPECT_EQ(relay.value, 10);
}

// Counts the broadcasts it is told of.
class BroadcastCounter : public RuntimeObserver {
 public:
  void broadcasted(JModuleObj&, int) override { ++seen; }
  std::atomic<int> seen{0};
};

// The runtime's own figures, which the run monitor reports: every broadcast of an output below
// the count (linked or not, from any thread) and every delivery, by input.
// The monitor counts from when it is made and is told of no broadcast unless it passes them on.
TEST(RuntimeDeliveryTest, FiguresCountEveryBroadcastAndDeliveryAndTheMonitorReadsThem) {
  const std::vector<int> two = {JIntegerData::id, JIntegerData::id};
  Runtime runtime;
  auto& src = static_cast<JTestSourceObj&>(runtime.add("src", std::make_unique<JTestSourceObj>(two)));
  auto& relay = static_cast<RelayObj&>(runtime.add("relay", std::make_unique<RelayObj>()));
  auto& sink = static_cast<JTestSinkObj&>(runtime.add("sink", std::make_unique<JTestSinkObj>(two)));
  runtime.link("src", 0, "relay", 0);
  runtime.link("relay", 0, "sink", 1);  // src's output 1 has no link
  src.send(1, 7);
  src.send(0, 0);  // relay passes 1 on
  Feeder feeder(src, 20);
  JThread worker(&feeder);
  worker.start();
  worker.waitFor();
  runtime.runPending();
  // relay passes on each value below 10 it gets: 0 once from here, 0 to 9 from the worker.
  ASSERT_EQ(sink.count(), 11u);
  EXPECT_EQ(runtime.figures(src).valuesOut, 22u);
  EXPECT_EQ(runtime.figures(src).valuesIn, 0u);
  EXPECT_EQ(runtime.figures(relay).valuesIn, 21u);
  EXPECT_EQ(runtime.figures(relay).valuesOut, 11u);
  EXPECT_EQ(runtime.figures(sink).valuesIn, 11u);
  EXPECT_EQ(runtime.inputDeliveries(sink, 1), 11u);
  EXPECT_EQ(runtime.inputDeliveries(sink, 0), 0u);
  JTestSinkObj outside(two);
  EXPECT_EQ(runtime.figures(outside).valuesOut, 0u);
  EXPECT_EQ(runtime.inputDeliveries(outside, 0), 0u);

  RunMonitor monitor(runtime);
  runtime.setObserver(&monitor);
  EXPECT_FALSE(monitor.watchesData()) << "counting needs no call per broadcast";
  src.send(0, 3);
  runtime.runPending();
  const std::vector<RunMonitor::Counts> counts = monitor.counts();
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[0].valuesOut, 1u) << "counted from when the monitor was made";
  EXPECT_EQ(counts[1].valuesIn, 1u);
  EXPECT_EQ(counts[2].valuesIn, 1u);
  BroadcastCounter view;
  monitor.forwardBroadcasts(&view);
  EXPECT_TRUE(monitor.watchesData());
  src.send(0, 20);
  runtime.runPending();
  EXPECT_EQ(view.seen.load(), 1) << "src's broadcast passed on; relay does not pass 20 on";
  monitor.forwardBroadcasts(nullptr);
  EXPECT_FALSE(monitor.watchesData());
  src.send(0, 21);
  EXPECT_EQ(view.seen.load(), 1);
  runtime.setObserver(nullptr);
}

class ThrowingObj : public JAddObj {
 public:
  enum Kind { JEXCEPTION, STD_EXCEPTION };
  explicit ThrowingObj(Kind kind) : kind_(kind) {
    numInputs = 1;
    numOutputs = 1;
  }
  void engine(int, JLinkObj&) override { fail("engine boom"); }
  void access(int, JLinkObj&, const JDataType&) override { fail("access boom"); }
  void startup() override { fail("startup boom"); }

 private:
  void fail(const char* what) {
    if (kind_ == JEXCEPTION) throw new JException(what);
    throw std::runtime_error(what);
  }
  Kind kind_;
};

TEST(RuntimeDeliveryTest, FailuresOfModuleCallsAreReportedAgainstTheModule) {
  for (auto kind : {ThrowingObj::JEXCEPTION, ThrowingObj::STD_EXCEPTION}) {
    jtest::DebugCapture capture;
    Runtime runtime;
    auto& source = static_cast<JTestSourceObj&>(runtime.add("src", std::make_unique<JTestSourceObj>()));
    runtime.add("bad", std::make_unique<ThrowingObj>(kind));
    auto& sink = static_cast<JTestSinkObj&>(runtime.add("sink", std::make_unique<JTestSinkObj>()));
    runtime.link("src", 0, "bad", 0);
    runtime.link("src", 0, "sink", 0);
    runtime.link("bad", 0, "sink", 0);

    runtime.startupAll();
    source.send(0, 1);
    runtime.broadcast(*runtime.find("bad"), 0);
    runtime.runPending();

    EXPECT_TRUE(capture.contains("startup failed: startup boom"));
    EXPECT_TRUE(capture.contains("engine failed: engine boom"));
    EXPECT_TRUE(capture.contains("access failed: access boom"));
    const auto modules = capture.modules();
    EXPECT_EQ(std::count(modules.begin(), modules.end(), "bad"), 3);
    EXPECT_EQ(sink.integers(0), std::vector<int>{1}) << "the other link still gets its value";
  }
}

// Writes a debug line from each module call the host makes.
class ChattyObj : public JAddObj {
 public:
  ChattyObj() { numInputs = 1; }
  void startup() override { JComponent::debug("started"); }
  void engine(int, JLinkObj&) override { JComponent::debug("got a value"); }
};

TEST(RuntimeDeliveryTest, DebugLinesOfModuleCallsCarryTheModulesName) {
  jtest::DebugCapture capture;
  Runtime runtime;
  auto& source = static_cast<JTestSourceObj&>(runtime.add("src", std::make_unique<JTestSourceObj>()));
  runtime.add("chatty", std::make_unique<ChattyObj>());
  runtime.link("src", 0, "chatty", 0);
  runtime.startupAll();
  source.send(0, 1);
  runtime.runPending();
  JComponent::debug("outside");
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"started", "got a value", "outside"}));
  EXPECT_EQ(capture.modules(), (std::vector<std::string>{"chatty", "chatty", ""}));
}

TEST(RuntimeDeliveryTest, PostedCallsRunOnTheHostThreadInOrderWithDeliveries) {
  Graph g;
  std::vector<std::string> order;
  std::thread other([&] {
    g.runtime.post([&] { order.push_back("posted " + std::to_string(g.sink->count())); });
    g.source->send(0, 1);
    g.runtime.post([&] { order.push_back("posted " + std::to_string(g.sink->count())); });
  });
  other.join();
  EXPECT_EQ(g.runtime.runPending(), 3u);
  EXPECT_EQ(order, (std::vector<std::string>{"posted 0", "posted 1"}));
}

TEST(RuntimeDeliveryTest, RunUntilTimesOutAndRequestStopEndsRun) {
  Graph g;
  EXPECT_FALSE(g.runtime.runUntil([] { return false; }, milliseconds(20)));

  std::thread stopper([&] {
    g.source->send(0, 7);
    g.runtime.requestStop();
  });
  g.runtime.run();  // returns once the stop request arrives
  stopper.join();
  g.runtime.runPending();
  EXPECT_EQ(g.sink->integers(0), std::vector<int>{7});
  EXPECT_FALSE(g.runtime.stopRequested()) << "ending consumed the request";

  g.runtime.requestStop();
  EXPECT_TRUE(g.runtime.stopRequested());
  g.runtime.runFor(milliseconds(60000));  // ends at once on the pending request
  EXPECT_FALSE(g.runtime.stopRequested());
}

TEST(RuntimeDeliveryTest, AdoptedHostThreadMakesTheCalls) {
  Graph g;
  std::thread host([&] {
    g.runtime.adoptHostThread();
    EXPECT_TRUE(g.runtime.isHostThread());
    g.source->send(0, 1);
    g.runtime.runPending();
  });
  host.join();
  EXPECT_FALSE(g.runtime.isHostThread());
  ASSERT_EQ(g.sink->count(), 1u);
  EXPECT_NE(g.sink->deliveries()[0].thread, std::this_thread::get_id());
}

// A thread body that sends `count` blocks of `size` bytes, each filled with its number.
class BlockFeeder : public JObject {
 public:
  BlockFeeder(JTestSourceObj& source, int count, int size) : source_(source), count_(count), size_(size) {}
  void run() override {
    for (int i = 0; i < count_; ++i) {
      source_.sendBytes(0, std::string(static_cast<std::size_t>(size_), static_cast<char>('a' + i % 26)));
      sent.fetch_add(1);
    }
  }
  std::atomic<int> sent{0};

 private:
  JTestSourceObj& source_;
  int count_;
  int size_;
};

TEST(RuntimeDeliveryTest, AWorkerIsHeldAtTheByteBoundAndLosesNothing) {
  constexpr int kBlocks = 40;
  constexpr int kSize = 300;
  constexpr std::size_t kByteBound = 1000;  // three blocks fit, a fourth does not
  Runtime runtime(4096, kByteBound);
  auto& source = static_cast<JTestSourceObj&>(
      runtime.add("src", std::make_unique<JTestSourceObj>(std::vector<int>{JBytesData::id})));
  auto& sink = static_cast<JTestSinkObj&>(
      runtime.add("sink", std::make_unique<JTestSinkObj>(std::vector<int>{JBytesData::id})));
  runtime.link("src", 0, "sink", 0);
  EXPECT_EQ(runtime.queueByteBound(), kByteBound);
  EXPECT_EQ(Runtime().queueByteBound(), std::size_t{64} << 20) << "the stated default";

  BlockFeeder feeder(source, kBlocks, kSize);
  JThread worker(&feeder);
  worker.start();
  ASSERT_TRUE(jtest::eventually([&] { return runtime.queuedBytes() == 3 * kSize; }));
  EXPECT_EQ(runtime.queuedCount(), 3u) << "far below the count bound: the bytes hold the worker";
  ASSERT_TRUE(runtime.runUntil([&] { return sink.count() == kBlocks; }, milliseconds(60000)));
  worker.waitFor();
  const std::vector<std::string> blocks = sink.blocks(0);
  ASSERT_EQ(blocks.size(), static_cast<std::size_t>(kBlocks));
  for (int i = 0; i < kBlocks; ++i) {
    EXPECT_EQ(blocks[static_cast<std::size_t>(i)], std::string(kSize, static_cast<char>('a' + i % 26))) << i;
  }
  EXPECT_LE(runtime.peakQueuedBytes(), kByteBound);
  EXPECT_EQ(runtime.queuedBytes(), 0u);
}

// A sink whose every delivery takes a while, as a module writing to a slow peer does.
class SlowSinkObj : public JAddObj {
 public:
  SlowSinkObj() { numInputs = 1; }
  void engine(int, JLinkObj&) override {
    std::this_thread::sleep_for(milliseconds(20));  // the slow work itself, not a wait in the test
    ++deliveries;
  }
  int deliveries = 0;
};

TEST(RuntimeDeliveryTest, RunForEndsAfterTheDeliveryThatPassesItsTimeHoweverLongEachTakes) {
  Graph g;
  auto& slow = static_cast<SlowSinkObj&>(g.runtime.add("slow", std::make_unique<SlowSinkObj>()));
  g.runtime.link("src", 0, "slow", 0);
  for (int i = 0; i < 200; ++i) g.source->send(0, i);  // four seconds of deliveries
  g.runtime.runFor(milliseconds(100));
  // About five slow deliveries fit in the time. The deadline is seen after each delivery, not
  // after a fixed number of them (that was 64: more than a second too late here).
  EXPECT_GE(slow.deliveries, 1);
  EXPECT_LT(slow.deliveries, 40) << "the run went on long after its time";
  EXPECT_GT(g.runtime.queuedCount(), 0u);
}

}  // namespace
