// Broadcasts made on the host thread inside a delivery go to their destinations depth first,
// without the queue. These tests hold that road to the queue's guarantees: order per link
// (also when depth-first and queued deliveries of one link mix, and when a worker broadcasts
// at the same time), nothing lost, no module entered again from its own broadcast, and a
// bounded stack for a graph that feeds itself.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "JIntegerData.h"
#include "Runtime.h"
#include "JTestSupport.h"
#include "JThread.h"

namespace {

// Passes every integer it gets on to output 0, plus `add`, while the result stays below
// `limit`. Records what it got and whether its engine was ever entered while it ran.
class PassOnObj : public JAddObj {
 public:
  PassOnObj(int add, int limit) : add_(add), limit_(limit) {
    numInputs = 1;
    numOutputs = 1;
  }
  void engine(int, JLinkObj& link) override {
    if (inEngine_) reentered = true;
    inEngine_ = true;
    int value = 0;
    link.access(JIntegerData(value));
    got.push_back(value);
    if (value + add_ < limit_) {
      next_ = value + add_;
      broadcast(0);
    }
    inEngine_ = false;
  }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(next_); }
  void start(int value) {
    next_ = value;
    broadcast(0);
  }
  std::vector<int> got;
  bool reentered = false;

 private:
  const int add_;
  const int limit_;
  int next_ = 0;
  bool inEngine_ = false;
};

TEST(RuntimeDepthFirstTest, ABroadcastInsideADeliveryArrivesBeforeTheEngineReturns) {
  Runtime runtime;
  auto& first = static_cast<PassOnObj&>(runtime.add("first", std::make_unique<PassOnObj>(1, 100)));
  auto& sink = static_cast<JTestSinkObj&>(runtime.add("sink", std::make_unique<JTestSinkObj>()));
  runtime.link("first", 0, "sink", 0);

  class Probe : public JAddObj {
   public:
    explicit Probe(JTestSinkObj& sink) : sink_(sink) {
      numInputs = 1;
      numOutputs = 1;
    }
    void engine(int, JLinkObj& link) override {
      link.access(JIntegerData(value_));
      broadcast(0);
      seenAtReturn = sink_.count();
    }
    void access(int, JLinkObj&, const JDataType& data) override { data.setValue(value_); }
    std::size_t seenAtReturn = 0;

   private:
    JTestSinkObj& sink_;
    int value_ = 0;
  };
  auto& probe = static_cast<Probe&>(runtime.add("probe", std::make_unique<Probe>(sink)));
  runtime.link("first", 0, "probe", 0);
  runtime.link("probe", 0, "sink", 0);

  first.start(7);  // a top-level broadcast: queued
  EXPECT_EQ(sink.count(), 0u);
  EXPECT_EQ(runtime.runPending(), 3u);
  EXPECT_EQ(probe.seenAtReturn, 2u) << "the probe's own broadcast reached the sink inside its engine";
  EXPECT_EQ(sink.integers(0), (std::vector<int>{7, 7}));
}

// Two modules feeding each other: each value comes back to the module that sent it, whose
// engine is still running. It is queued, never delivered into the running engine, and the
// ping-pong runs to its end with nothing lost or reordered.
TEST(RuntimeDepthFirstTest, AModuleIsNeverEnteredAgainFromItsOwnBroadcast) {
  Runtime runtime(8);
  auto& ping = static_cast<PassOnObj&>(runtime.add("ping", std::make_unique<PassOnObj>(1, 2000)));
  auto& pong = static_cast<PassOnObj&>(runtime.add("pong", std::make_unique<PassOnObj>(1, 2000)));
  auto& self = static_cast<PassOnObj&>(runtime.add("self", std::make_unique<PassOnObj>(1, 50)));
  runtime.link("ping", 0, "pong", 0);
  runtime.link("pong", 0, "ping", 0);
  runtime.link("self", 0, "self", 0);
  ping.start(0);
  self.start(0);
  runtime.runPending();

  std::vector<int> evens, odds;
  for (int v = 0; v < 2000; ++v) (v % 2 == 0 ? evens : odds).push_back(v);
  EXPECT_EQ(pong.got, evens);
  EXPECT_EQ(ping.got, odds);
  EXPECT_FALSE(ping.reentered);
  EXPECT_FALSE(pong.reentered);
  EXPECT_FALSE(self.reentered);
  std::vector<int> upTo50(50);
  for (int v = 0; v < 50; ++v) upTo50[static_cast<std::size_t>(v)] = v;
  EXPECT_EQ(self.got, upTo50);
  EXPECT_LE(runtime.peakQueued(), 4u);
}

// A chain longer than the depth bound: the deliveries beyond it go through the queue, and every
// value still reaches the end of the chain in order.
TEST(RuntimeDepthFirstTest, AChainDeeperThanTheBoundKeepsOrderAndLosesNothing) {
  constexpr int kLength = 200;
  Runtime runtime;
  std::vector<PassOnObj*> chain;
  for (int i = 0; i < kLength; ++i) {
    chain.push_back(&static_cast<PassOnObj&>(
        runtime.add("m" + std::to_string(i), std::make_unique<PassOnObj>(0, 1000))));
    if (i > 0) runtime.link("m" + std::to_string(i - 1), 0, "m" + std::to_string(i), 0);
  }
  auto& sink = static_cast<JTestSinkObj&>(runtime.add("sink", std::make_unique<JTestSinkObj>()));
  runtime.link("m" + std::to_string(kLength - 1), 0, "sink", 0);
  auto& head = static_cast<JTestSourceObj&>(runtime.add("head", std::make_unique<JTestSourceObj>()));
  runtime.link("head", 0, "m0", 0);
  for (int v = 0; v < 20; ++v) head.send(0, v);
  runtime.runPending();
  std::vector<int> expected(20);
  for (int v = 0; v < 20; ++v) expected[static_cast<std::size_t>(v)] = v;
  EXPECT_EQ(sink.integers(0), expected);
  EXPECT_EQ(chain.back()->got, expected);
}

// The source's output value is the calling thread's own, so that a worker and the host thread
// can broadcast one output at the same time, each capturing what it set.
class SharedOutputObj : public JAddObj {
 public:
  SharedOutputObj() {
    numInputs = 1;
    numOutputs = 1;
  }
  static thread_local int value;
  void engine(int, JLinkObj& link) override {
    int j = 0;
    link.access(JIntegerData(j));
    // Values the worker had finished broadcasting before this one was broadcast: they must be
    // delivered on the link before it.
    observed.push_back(workerDone.load());
    value = -(j + 1);
    broadcast(0);
  }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(value); }
  std::atomic<int> workerDone{0};
  std::vector<int> observed;  // host thread only
};
thread_local int SharedOutputObj::value = 0;

class WorkerBroadcasts : public JObject {
 public:
  WorkerBroadcasts(SharedOutputObj& module, int count) : module_(module), count_(count) {}
  void run() override {
    for (int i = 0; i < count_; ++i) {
      SharedOutputObj::value = i;
      module_.broadcast(0);
      module_.workerDone.store(i + 1);
    }
  }

 private:
  SharedOutputObj& module_;
  int count_;
};

// One link gets queued deliveries from a worker and broadcasts of the host thread made inside
// deliveries, which go depth first when nothing of the link waits in the queue. A value
// broadcast after another (on the same thread, or after the worker's broadcast returned) must
// arrive after it; every value arrives once.
TEST(RuntimeDepthFirstTest, PerLinkOrderHoldsWhenDepthFirstAndQueuedDeliveriesMix) {
  constexpr int kWorker = 3000;
  constexpr int kHost = 3000;
  Runtime runtime(8);  // a small bound: the worker waits for room now and then
  auto& shared = static_cast<SharedOutputObj&>(runtime.add("shared", std::make_unique<SharedOutputObj>()));
  auto& feed = static_cast<JTestSourceObj&>(runtime.add("feed", std::make_unique<JTestSourceObj>()));
  auto& sink = static_cast<JTestSinkObj&>(runtime.add("sink", std::make_unique<JTestSinkObj>()));
  runtime.link("feed", 0, "shared", 0);
  runtime.link("shared", 0, "sink", 0);

  WorkerBroadcasts body(shared, kWorker);
  JThread worker(&body);
  worker.start();
  for (int j = 0; j < kHost; ++j) {
    feed.send(0, j);  // queued; its delivery broadcasts on the shared output
    if (j % 3 == 0) runtime.runPending();
  }
  ASSERT_TRUE(runtime.runUntil([&] { return sink.count() == kWorker + kHost; }, std::chrono::seconds(20)));
  worker.waitFor();
  runtime.runPending();

  const std::vector<int> got = sink.integers(0);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kWorker + kHost));
  int nextWorker = 0;
  int nextHost = 0;
  for (int value : got) {
    if (value >= 0) {
      ASSERT_EQ(value, nextWorker) << "the worker's values in the order it broadcast them";
      ++nextWorker;
      continue;
    }
    const int j = -value - 1;
    ASSERT_EQ(j, nextHost) << "the host thread's values in the order it broadcast them";
    ASSERT_GE(nextWorker, shared.observed[static_cast<std::size_t>(j)])
        << "host value " << j << " overtook a worker value broadcast before it";
    ++nextHost;
  }
  EXPECT_EQ(nextWorker, kWorker);
  EXPECT_EQ(nextHost, kHost);
}

// A link whose earlier value waits in the queue: a later value of the host thread, broadcast
// inside a delivery, queues behind it instead of going depth first past it.
TEST(RuntimeDepthFirstTest, ADepthFirstDeliveryNeverOvertakesAQueuedOneOfItsLink) {
  Runtime runtime;
  auto& relay = static_cast<PassOnObj&>(runtime.add("relay", std::make_unique<PassOnObj>(100, 1000)));
  auto& feed = static_cast<JTestSourceObj&>(runtime.add("feed", std::make_unique<JTestSourceObj>()));
  auto& sink = static_cast<JTestSinkObj&>(runtime.add("sink", std::make_unique<JTestSinkObj>()));
  runtime.link("feed", 0, "relay", 0);
  runtime.link("relay", 0, "sink", 0);
  feed.send(0, 1);   // queued: relay gets 1 and broadcasts 101 inside that delivery
  relay.start(50);   // queued after it, on the relay's link to the sink
  runtime.runPending();
  EXPECT_EQ(sink.integers(0), (std::vector<int>{50, 101}));
}

}  // namespace

namespace {

// On its first value: runs `action` (inside its engine, itself called depth first), then
// passes the value on.
class ActingObj : public JAddObj {
 public:
  explicit ActingObj(std::function<void()> action) : action_(std::move(action)) {
    numInputs = 1;
    numOutputs = 1;
  }
  void engine(int, JLinkObj& link) override {
    link.access(JIntegerData(value_));
    if (action_) std::exchange(action_, nullptr)();
    broadcast(0);
  }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(value_); }

 private:
  std::function<void()> action_;
  int value_ = 0;
};

// Links made and unmade by an engine called depth first, while the broadcast that called it is
// still going through the links of its output: the links it goes through stay valid (the
// sanitizer builds catch one that does not), an unlinked one gets nothing, a destination removed
// meanwhile is skipped, and a module whose engine is running cannot be removed.
TEST(RuntimeDepthFirstTest, AnEngineCalledDepthFirstMayChangeTheLinksOfTheBroadcastThatCalledIt) {
  Runtime runtime;
  auto& feed = static_cast<JTestSourceObj&>(runtime.add("feed", std::make_unique<JTestSourceObj>()));
  auto& relay = static_cast<PassOnObj&>(runtime.add("relay", std::make_unique<PassOnObj>(0, 1000)));
  auto& late = static_cast<JTestSinkObj&>(runtime.add("late", std::make_unique<JTestSinkObj>()));
  std::string refusal;
  auto& actor = static_cast<ActingObj&>(runtime.add("actor", std::make_unique<ActingObj>([&] {
    runtime.unlink(*runtime.links()[2]);  // relay -> late, the broadcast's next link
    runtime.link("relay", 0, "late", 0);   // made again: a new list for relay's output
    runtime.remove("doomed");               // a later destination of the same broadcast
    try {
      runtime.remove("relay");
    } catch (const RuntimeError& e) {
      refusal = e.what();
    }
  })));
  (void)actor;
  runtime.link("feed", 0, "relay", 0);
  runtime.link("relay", 0, "actor", 0);
  runtime.link("relay", 0, "late", 0);
  runtime.add("doomed", std::make_unique<JTestSinkObj>());
  runtime.link("relay", 0, "doomed", 0);
  feed.send(0, 5);
  runtime.runPending();
  EXPECT_EQ(late.count(), 0u) << "the link unlinked while the broadcast ran got nothing";
  EXPECT_NE(refusal.find("engine is running"), std::string::npos) << refusal;
  EXPECT_NE(runtime.find("relay"), nullptr);
  EXPECT_EQ(runtime.find("doomed"), nullptr);
  feed.send(0, 6);
  runtime.runPending();
  EXPECT_EQ(late.integers(0), std::vector<int>{6}) << "the link made again carries the next value";
  EXPECT_EQ(relay.got, (std::vector<int>{5, 6}));
}

}  // namespace
