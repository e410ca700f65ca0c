/*
 * Checks how a Runtime's graph of modules is built, changed and torn down, from naming and linking
 * modules to destroying them while a worker thread is still broadcasting. Most tests share a
 * fixture whose modules are chosen so that pairing them gives either a fitting link or one
 * particular refusal. Values sent by a source wait in the runtime's queue and reach a sink's
 * record once the test's own thread delivers them with runPending or runUntil. The lifetime tests
 * instead build a Runtime(8) and let a worker fill its queue, so that removal and destruction
 * happen while the worker may be waiting for room.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "JBlockData.h"
#include "JBytesData.h"
#include "JClassRegistry.h"
#include "JIntegerData.h"
#include "Runtime.h"
#include "JTestSupport.h"
#include "JThread.h"

using namespace jhost;

namespace {

using std::chrono::milliseconds;

// Like the plug-ins' inputs: a port takes a link only while it has none.
class SingleInputObj : public JAddObj {
 public:
  // Two inputs, so that one can be occupied while the other is still free.
  SingleInputObj() { numInputs = 2; }
  unsigned char inputAllowed(int port) override { return inputSet(port).count() == 0; }
  const char* className() const override { return "SingleInputObj"; }
  JObject* clone() const override { return new SingleInputObj(*this); }
};

// Its output 0 exists and carries a type intSink takes, so a refused link can only come from
// outputAllowed.
class ClosedOutputObj : public JTestSourceObj {
 public:
  unsigned char outputAllowed(int) override { return 0; }
};

// GoogleTest builds a new fixture for each test, so links and removals in one test do not reach
// the next.
class GraphTest : public ::testing::Test {
 protected:
  GraphTest() {
    // Two outputs of one type let a test aim two links at the same input; 2 is the first port
    // number out of range.
    runtime.add("ints", std::make_unique<JTestSourceObj>(std::vector<int>{JIntegerData::id, JIntegerData::id}));
    runtime.add("bytes", std::make_unique<JTestSourceObj>(std::vector<int>{JBytesData::id}));
    runtime.add("intSink", std::make_unique<JTestSinkObj>(std::vector<int>{JIntegerData::id}));
    runtime.add("blockSink", std::make_unique<JTestSinkObj>(std::vector<int>{JBlockData::id}));
    runtime.add("single", std::make_unique<SingleInputObj>());
    runtime.add("closed", std::make_unique<ClosedOutputObj>());
  }
  Runtime runtime;
};

TEST_F(GraphTest, NamesMustBeNewNonEmptyAndDotless) {
  EXPECT_THROW(runtime.add("ints", std::make_unique<JTestSinkObj>()), RuntimeError);
  EXPECT_THROW(runtime.add("", std::make_unique<JTestSinkObj>()), RuntimeError);
  EXPECT_THROW(runtime.add("a.b", std::make_unique<JTestSinkObj>()), RuntimeError);
  EXPECT_THROW(runtime.add("x", nullptr), RuntimeError);
  EXPECT_THROW(runtime.create("y", "NoSuchClass"), RuntimeError);
  // The refused calls above must leave no trace: the list still holds the fixture's six modules,
  // in the order they were added.
  EXPECT_EQ(runtime.moduleNames(),
            (std::vector<std::string>{"ints", "bytes", "intSink", "blockSink", "single", "closed"}));
  EXPECT_EQ(runtime.find("ints")->name(), "ints");
  EXPECT_EQ(runtime.find("ints")->host(), &runtime);
  EXPECT_EQ(runtime.find("nobody"), nullptr);
}

TEST_F(GraphTest, CreateClonesTheRegisteredPrototype) {
  JClassRegistry::instance().add(std::make_unique<SingleInputObj>());
  JModuleObj& made = runtime.create("made", "SingleInputObj");
  EXPECT_STREQ(made.className(), "SingleInputObj");
  EXPECT_EQ(made.numInputs, 2);
  EXPECT_EQ(runtime.find("made"), &made);
}

TEST_F(GraphTest, RefusedLinksSayWhyAndNameBothEnds) {
  // Occupies single.0 for two of the cases below. From ints.1 the port is full; from ints.0 the
  // same link exists already, and that reason must win although the port is full as well.
  runtime.link("ints", 0, "single", 0);
  struct Case {
    const char* from;
    int fromPort;
    const char* to;
    int toPort;
    const char* reason;
  };
  const Case cases[] = {
      {"nobody", 0, "intSink", 0, "link nobody.0 -> intSink.0: no module named 'nobody'"},
      {"ints", 0, "nobody", 0, "link ints.0 -> nobody.0: no module named 'nobody'"},
      {"ints", 2, "intSink", 0, "link ints.2 -> intSink.0: 'ints' has no output 2 (it has 2)"},
      {"ints", -1, "intSink", 0, "link ints.-1 -> intSink.0: 'ints' has no output -1 (it has 2)"},
      {"ints", 0, "intSink", 1, "link ints.0 -> intSink.1: 'intSink' has no input 1 (it has 1)"},
      {"ints", 0, "blockSink", 0,
       "link ints.0 -> blockSink.0: output 0 of 'ints' carries integer but input 0 of "
       "'blockSink' takes block"},
      {"bytes", 0, "intSink", 0,
       "link bytes.0 -> intSink.0: output 0 of 'bytes' carries bytes but input 0 of 'intSink' "
       "takes integer"},
      {"ints", 1, "single", 0, "link ints.1 -> single.0: input 0 of 'single' takes no more links"},
      {"closed", 0, "intSink", 0,
       "link closed.0 -> intSink.0: output 0 of 'closed' takes no more links"},
      {"ints", 0, "single", 0, "link ints.0 -> single.0: these ports are already linked"},
  };
  for (const Case& c : cases) {
    try {
      runtime.link(c.from, c.fromPort, c.to, c.toPort);
      // Records the failure without leaving the loop, so the remaining cases are still tried.
      ADD_FAILURE() << "accepted " << c.reason;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
    }
  }
  EXPECT_EQ(runtime.links().size(), 1u);
  // The refused second link did not use up the port's other neighbour.
  EXPECT_NO_THROW(runtime.link("ints", 1, "single", 1));
}

TEST_F(GraphTest, LinkSpecsNamePortsByNumberOrTag) {
  const JLinkObj& byTag = runtime.link("ints.out-1", "intSink.in-0");
  EXPECT_EQ(byTag.fromPort, 1);
  EXPECT_EQ(byTag.toPort, 0);
  const JLinkObj& byNumber = runtime.link("bytes.0", "blockSink.0");
  EXPECT_EQ(byNumber.from, runtime.find("bytes"));
  // The flag picks the side: false looks among outputs, true among inputs. A port that does not
  // exist gives -1 rather than an exception, as with "2" here, since ints has outputs 0 and 1.
  EXPECT_EQ(runtime.resolvePort(*runtime.find("ints"), false, "out-0"), 0);
  EXPECT_EQ(runtime.resolvePort(*runtime.find("ints"), false, "2"), -1);
  EXPECT_EQ(runtime.resolvePort(*runtime.find("ints"), true, "in-0"), -1);

  // In turn: no dot, no port, no module name, an unknown tag, an output's tag at the input end, an
  // unknown module, and a number too large for a 32-bit int, which must be refused and not wrap
  // round to some valid port.
  const char* const bad[][2] = {
      {"ints", "intSink.0"},        {"ints.", "intSink.0"},       {".0", "intSink.0"},
      {"ints.nope", "intSink.0"},   {"ints.0", "intSink.out-0"},  {"ghost.0", "intSink.0"},
      {"ints.99999999999", "intSink.0"},
  };
  for (const auto& spec : bad) {
    EXPECT_THROW(runtime.link(spec[0], spec[1]), RuntimeError) << spec[0] << " -> " << spec[1];
  }
}

TEST_F(GraphTest, LinkCountsAnswerInputSet) {
  JModuleObj& sink = *runtime.find("intSink");
  EXPECT_EQ(sink.inputSet(0).count(), 0);
  runtime.link("ints", 0, "intSink", 0);
  runtime.link("ints", 1, "intSink", 0);
  EXPECT_EQ(sink.inputSet(0).count(), 2);
  EXPECT_EQ(runtime.find("ints")->outputSet(1).count(), 1);
  runtime.unlink(*runtime.links()[0]);
  EXPECT_EQ(sink.inputSet(0).count(), 1);
}

// Each link has one value queued when the first is unlinked: 1 goes with its link and 2 stays, so
// runPending reports one delivery.
TEST_F(GraphTest, UnlinkAndRemoveDropQueuedDeliveries) {
  auto& ints = static_cast<JTestSourceObj&>(*runtime.find("ints"));
  auto& sink = static_cast<JTestSinkObj&>(*runtime.find("intSink"));
  const JLinkObj& first = runtime.link("ints", 0, "intSink", 0);
  runtime.link("ints", 1, "intSink", 0);
  ints.send(0, 1);
  ints.send(1, 2);
  runtime.unlink(first);
  EXPECT_THROW(runtime.unlink(first), RuntimeError);
  EXPECT_EQ(runtime.runPending(), 1u);
  EXPECT_EQ(sink.integers(0), std::vector<int>{2});

  ints.send(1, 3);
  // The queued 3 must go with the module, or a later runPending would deliver to a destroyed
  // object. The reference `sink` must not be used from here on.
  runtime.remove("intSink");
  EXPECT_EQ(runtime.find("intSink"), nullptr);
  EXPECT_TRUE(runtime.links().empty());
  EXPECT_EQ(runtime.queuedCount(), 0u);
  EXPECT_EQ(runtime.runPending(), 0u);
  EXPECT_THROW(runtime.remove("intSink"), RuntimeError);
}

TEST_F(GraphTest, StartupRunsInTheOrderModulesWereAdded) {
  // Static because a local class cannot use its function's automatic variables. It therefore
  // outlives a run of the test and is cleared before use, in case the test is repeated in one
  // process.
  static std::vector<std::string> started;
  class Recorder : public JAddObj {
   public:
    void startup() override { started.push_back(name()); }
  };
  started.clear();
  Runtime own;
  // Deliberately not alphabetical: a runtime that started its modules sorted by name would give a,
  // b, c.
  for (const char* name : {"c", "a", "b"}) own.add(name, std::make_unique<Recorder>());
  own.startupAll();
  EXPECT_EQ(started, (std::vector<std::string>{"c", "a", "b"}));
  own.startup("a");
  EXPECT_EQ(started.back(), "a");
  EXPECT_THROW(own.startup("zz"), RuntimeError);
}

// A module with a worker that broadcasts until it is destroyed, as a socket client does while
// connected: its destructor stops the worker and waits for it.
class BusyWorkerObj : public JTestSourceObj {
 public:
  BusyWorkerObj() : thread_(this) {}
  // The flag must be set before the wait, since run() ends only when it sees it. The worker may be
  // inside send at that moment, waiting for room, so the wait ends only if the runtime lets that
  // send return. destroyed_ is written last and so also shows that the wait came back.
  ~BusyWorkerObj() override {
    stop_ = true;
    thread_.waitFor();
    if (destroyed_ != nullptr) *destroyed_ = true;
  }
  void startup() override { thread_.start(); }
  // Runs on thread_. The values count up from 0, so a sink can tell from them whether order was
  // kept.
  void run() override {
    int i = 0;
    while (!stop_) send(0, i++);
  }
  // Points to a flag of the test, which must outlive the module; null when the test does not ask.
  std::atomic<bool>* destroyed_ = nullptr;

 private:
  // Atomic because the destroying thread writes it while the worker reads it.
  std::atomic<bool> stop_{false};
  JThread thread_;
};

TEST(RuntimeLifetimeTest, DestroyingARuntimeStopsAWorkerBlockedOnAFullQueue) {
  std::atomic<bool> destroyed{false};
  {
    Runtime runtime(8);
    auto worker = std::make_unique<BusyWorkerObj>();
    worker->destroyed_ = &destroyed;
    runtime.add("worker", std::move(worker));
    runtime.add("sink", std::make_unique<JTestSinkObj>());
    runtime.link("worker", 0, "sink", 0);
    runtime.startupAll();
    // Nothing delivers here, so the queue stays at its limit of 8 and the worker's next send has
    // to wait. The runtime is destroyed in that state at the end of the block; if the worker were
    // not released, the test would hang there.
    ASSERT_TRUE(jtest::eventually([&] { return runtime.queuedCount() == 8; }));
  }
  EXPECT_TRUE(destroyed);
}

TEST(RuntimeLifetimeTest, RemovingTheSinkOfABusyWorkerKeepsTheWorkerRunning) {
  Runtime runtime(8);
  runtime.add("worker", std::make_unique<BusyWorkerObj>());
  runtime.add("sink", std::make_unique<JTestSinkObj>());
  runtime.link("worker", 0, "sink", 0);
  runtime.startupAll();
  ASSERT_TRUE(jtest::eventually([&] { return runtime.queuedCount() == 8; }));
  runtime.remove("sink");
  // The count stays at 0 although the worker goes on sending: without a link its broadcasts queue
  // nothing.
  EXPECT_EQ(runtime.queuedCount(), 0u);
  auto& again = static_cast<JTestSinkObj&>(runtime.add("again", std::make_unique<JTestSinkObj>()));
  runtime.link("worker", 0, "again", 0);
  EXPECT_TRUE(runtime.runUntil([&] { return again.count() >= 100; }, milliseconds(10000)));
  const auto values = again.integers(0);
  // The worker kept counting while it had no link, so the first value here is not predictable;
  // only the rising order can be checked.
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  runtime.remove("worker");  // joins the worker while it may wait for room
  EXPECT_EQ(runtime.find("worker"), nullptr);
}

}  // namespace
