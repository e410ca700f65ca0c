// The one delivery rule: every broadcast, from any thread and at any depth, queues one delivery
// per link of its output, and the host thread runs them first in, first out. These tests hold
// the rule where a shortcut would break it: deliveries on different links arrive in broadcast
// order whatever waits already, a broadcast inside an engine arrives after that engine returns,
// a cycle runs as a loop without nesting engine calls, and an engine that changes the graph
// while deliveries wait behind it leaves nothing dangling.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "JIntegerData.h"
#include "JThread.h"
#include "JTestSupport.h"
#include "Runtime.h"

using namespace jhost;

namespace {

// How deeply engine calls nest across every module of these tests, and the deepest seen.
int engineNesting = 0;
int deepestNesting = 0;
class NestingCount {
 public:
  NestingCount() { deepestNesting = std::max(deepestNesting, ++engineNesting); }
  ~NestingCount() { --engineNesting; }
  NestingCount(const NestingCount&) = delete;
  NestingCount& operator=(const NestingCount&) = delete;
};

// Two integer outputs, announced 0 then 1, by announce() or by its engine on any value.
class PairObj : public JAddObj {
 public:
  PairObj() {
    numInputs = 1;
    numOutputs = 2;
  }
  void engine(int, JLinkObj&) override {
    const NestingCount nesting;
    announce();
  }
  void access(int port, JLinkObj&, const JDataType& data) override { data.setValue(values[port]); }
  void announce() {
    values[0] = 1;
    broadcast(0);
    values[1] = 2;
    broadcast(1);
  }
  // Output `port` announced alone with `value`.
  void announceOne(int port, int value) {
    values[port] = value;
    broadcast(port);
  }
  int values[2] = {0, 0};
};

struct PortValue {
  int port;
  int value;
  bool operator==(const PortValue& other) const { return port == other.port && value == other.value; }
};
void PrintTo(const PortValue& p, std::ostream* out) { *out << "(" << p.port << ": " << p.value << ")"; }

std::vector<PortValue> received(const JTestSinkObj& sink) {
  std::vector<PortValue> seen;
  for (const auto& d : sink.deliveries()) seen.push_back({d.port, d.integer});
  return seen;
}

enum class From { hostTopLevel, insideAnEngine, worker };

struct OrderCase {
  const char* name;
  From from;
  int waitingOn;  // the output with a delivery still queued before the two broadcasts; -1: none
};
void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class BroadcastOrder : public testing::TestWithParam<OrderCase> {};

// Output 0, then output 1, to two inputs of one module: the module sees them in that order,
// behind whatever was broadcast before them, wherever the broadcasts come from.
TEST_P(BroadcastOrder, TwoOutputsReachOneModuleInTheOrderTheyWereBroadcast) {
  const OrderCase& c = GetParam();
  Runtime runtime;
  auto& trigger = static_cast<JTestSourceObj&>(runtime.add("trigger", std::make_unique<JTestSourceObj>()));
  auto& pair = static_cast<PairObj&>(runtime.add("pair", std::make_unique<PairObj>()));
  auto& sink = static_cast<JTestSinkObj&>(
      runtime.add("sink", std::make_unique<JTestSinkObj>(std::vector<int>{JIntegerData::id, JIntegerData::id})));
  runtime.link("trigger", 0, "pair", 0);
  runtime.link("pair", 1, "sink", 1);  // made first: link order is no part of the rule across outputs
  runtime.link("pair", 0, "sink", 0);

  std::vector<PortValue> expected;
  switch (c.from) {
    case From::hostTopLevel:
      if (c.waitingOn >= 0) pair.announceOne(c.waitingOn, 100);
      pair.announce();
      break;
    case From::insideAnEngine:
      // The trigger's delivery comes first; the earlier value is queued behind it, so it still
      // waits while the engine broadcasts.
      trigger.send(0, 1);
      if (c.waitingOn >= 0) pair.announceOne(c.waitingOn, 100);
      break;
    case From::worker:
      std::thread([&] {
        if (c.waitingOn >= 0) pair.announceOne(c.waitingOn, 100);
        pair.announce();
      }).join();
      break;
  }
  if (c.waitingOn >= 0) expected.push_back({c.waitingOn, 100});
  expected.push_back({0, 1});
  expected.push_back({1, 2});
  runtime.runPending();
  EXPECT_EQ(received(sink), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BroadcastOrder,
    testing::Values(OrderCase{"HostNothingWaiting", From::hostTopLevel, -1},
                    OrderCase{"HostOneWaitingOnOutput0", From::hostTopLevel, 0},
                    OrderCase{"HostOneWaitingOnOutput1", From::hostTopLevel, 1},
                    OrderCase{"EngineNothingWaiting", From::insideAnEngine, -1},
                    OrderCase{"EngineOneWaitingOnOutput0", From::insideAnEngine, 0},
                    OrderCase{"EngineOneWaitingOnOutput1", From::insideAnEngine, 1},
                    OrderCase{"WorkerNothingWaiting", From::worker, -1},
                    OrderCase{"WorkerOneWaitingOnOutput0", From::worker, 0},
                    OrderCase{"WorkerOneWaitingOnOutput1", From::worker, 1}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// Passes every integer it gets on to output 0, plus `add`, while the result stays below
// `limit`. Records what it got and how many deliveries had reached `watched` by then.
class PassOnObj : public JAddObj {
 public:
  PassOnObj(int add, int limit) : add_(add), limit_(limit) {
    numInputs = 1;
    numOutputs = 1;
  }
  void engine(int, JLinkObj& link) override {
    const NestingCount nesting;
    int value = 0;
    link.access(JIntegerData(value));
    got.push_back(value);
    if (value + add_ < limit_) {
      next_ = value + add_;
      broadcast(0);
    }
    if (watched != nullptr) watchedAtReturn.push_back(watched->count());
  }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(next_); }
  void start(int value) {
    next_ = value;
    broadcast(0);
  }
  std::vector<int> got;
  const JTestSinkObj* watched = nullptr;
  std::vector<std::size_t> watchedAtReturn;

 private:
  const int add_;
  const int limit_;
  int next_ = 0;
};

// A relay's broadcast inside its engine is queued: the sink behind it has its value only after
// the relay's engine has returned, and behind what was queued before.
TEST(RuntimeDeliveryOrder, ABroadcastInsideAnEngineArrivesAfterTheEngineReturns) {
  Runtime runtime;
  auto& feed = static_cast<JTestSourceObj&>(runtime.add("feed", std::make_unique<JTestSourceObj>()));
  auto& relay = static_cast<PassOnObj&>(runtime.add("relay", std::make_unique<PassOnObj>(100, 1000)));
  auto& sink = static_cast<JTestSinkObj&>(runtime.add("sink", std::make_unique<JTestSinkObj>()));
  runtime.link("feed", 0, "relay", 0);
  runtime.link("relay", 0, "sink", 0);
  relay.watched = &sink;
  feed.send(0, 1);   // relay gets 1 and broadcasts 101 inside that delivery
  relay.start(50);   // queued before 101 is
  EXPECT_EQ(runtime.runPending(), 3u);
  EXPECT_EQ(relay.watchedAtReturn, std::vector<std::size_t>{0}) << "the sink had nothing yet when the relay returned";
  EXPECT_EQ(sink.integers(0), (std::vector<int>{50, 101}));
}

// Cycles: two modules feeding each other and one feeding itself run to their ends as a loop.
// No engine call is ever made inside another, however long the cycle runs, and the values
// arrive in order, none lost.
TEST(RuntimeDeliveryOrder, ACycleIsALoopNotARecursion) {
  constexpr int kSteps = 100000;
  deepestNesting = 0;
  Runtime runtime(8);
  auto& ping = static_cast<PassOnObj&>(runtime.add("ping", std::make_unique<PassOnObj>(1, kSteps)));
  auto& pong = static_cast<PassOnObj&>(runtime.add("pong", std::make_unique<PassOnObj>(1, kSteps)));
  auto& self = static_cast<PassOnObj&>(runtime.add("self", std::make_unique<PassOnObj>(1, 50)));
  runtime.link("ping", 0, "pong", 0);
  runtime.link("pong", 0, "ping", 0);
  runtime.link("self", 0, "self", 0);
  ping.start(0);
  self.start(0);
  EXPECT_EQ(runtime.runPending(), static_cast<std::size_t>(kSteps + 50));

  std::vector<int> evens, odds, upTo50;
  for (int v = 0; v < kSteps; ++v) (v % 2 == 0 ? evens : odds).push_back(v);
  for (int v = 0; v < 50; ++v) upTo50.push_back(v);
  EXPECT_EQ(pong.got, evens);
  EXPECT_EQ(ping.got, odds);
  EXPECT_EQ(self.got, upTo50);
  EXPECT_EQ(deepestNesting, 1) << "an engine call was made inside another";
  EXPECT_LE(runtime.peakQueued(), 2u) << "a cycle holds one delivery per value in flight";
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

// One link gets a worker's broadcasts and the host thread's, made inside deliveries, at the
// same time through a small bound. A value broadcast after another (on the same thread, or after
// the worker's broadcast returned) arrives after it; every value arrives once.
TEST(RuntimeDeliveryOrder, AWorkersAndTheHostsBroadcastsOnOneLinkKeepTheirOrder) {
  constexpr int kWorker = 3000;
  constexpr int kHost = 3000;
  Runtime runtime(8);  // the worker waits for room now and then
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

// On its first value: runs `action` inside its engine, then passes the value on.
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

// A broadcast queues three deliveries; the first one's engine unlinks the second's link, links
// it again, removes the third's destination and tries to remove its own module. The two queued
// deliveries are dropped (the sanitizer builds catch one that touches what is gone), the link
// made again carries the next value, and a module inside a call into it is not removed.
TEST(RuntimeDeliveryOrder, AnEngineMayChangeTheLinksOfDeliveriesQueuedBehindIt) {
  Runtime runtime;
  auto& feed = static_cast<JTestSourceObj&>(runtime.add("feed", std::make_unique<JTestSourceObj>()));
  auto& relay = static_cast<PassOnObj&>(runtime.add("relay", std::make_unique<PassOnObj>(0, 1000)));
  auto& late = static_cast<JTestSinkObj&>(runtime.add("late", std::make_unique<JTestSinkObj>()));
  std::string refusal;
  runtime.add("actor", std::make_unique<ActingObj>([&] {
    runtime.unlink(*runtime.links()[2]);  // relay -> late, the broadcast's next delivery
    runtime.link("relay", 0, "late", 0);   // made again: a new link, nothing queued on it
    runtime.remove("doomed");               // the destination of the last delivery
    try {
      runtime.remove("actor");
    } catch (const RuntimeError& e) {
      refusal = e.what();
    }
  }));
  runtime.link("feed", 0, "relay", 0);
  runtime.link("relay", 0, "actor", 0);
  runtime.link("relay", 0, "late", 0);
  runtime.add("doomed", std::make_unique<JTestSinkObj>());
  runtime.link("relay", 0, "doomed", 0);
  feed.send(0, 5);
  EXPECT_EQ(runtime.runPending(), 2u) << "feed -> relay and relay -> actor; the other two were dropped";
  EXPECT_EQ(late.count(), 0u) << "the link unlinked while its delivery waited got nothing";
  EXPECT_NE(refusal.find("inside a call into it"), std::string::npos) << refusal;
  EXPECT_NE(runtime.find("actor"), nullptr);
  EXPECT_EQ(runtime.find("doomed"), nullptr);
  feed.send(0, 6);
  runtime.runPending();
  EXPECT_EQ(late.integers(0), std::vector<int>{6}) << "the link made again carries the next value";
  EXPECT_EQ(relay.got, (std::vector<int>{5, 6}));
}

}  // namespace
