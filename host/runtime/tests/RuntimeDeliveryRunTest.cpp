// Delivery runs: a module with the JDeliveryRun extension hears when a run of deliveries to it
// begins and ends, so that it can hold back work until the end; whatever it queues then is
// delivered, and a module removed in the middle of a run hears of its end first.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JDeliveryRun.h"
#include "JIntegerData.h"
#include "JTestSupport.h"
#include "Runtime.h"

namespace {

using std::chrono::milliseconds;

// Logs "begin", "engine <value>" and "end" in order; at each end it broadcasts on its output
// the number of values its engine took in the run, as a module that writes at the end does.
class RunModule : public JTestSinkObj, public JDeliveryRun {
 public:
  RunModule() { numOutputs = 1; }
  ~RunModule() override {
    if (logAtDestruction != nullptr) *logAtDestruction = log;
  }
  JObject* clone() const override { return new RunModule(); }
  int outputType(int) override { return JIntegerData::id; }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(taken); }
  void engine(int port, JLinkObj& link) override {
    int value = 0;
    link.access(JIntegerData(value));
    log.push_back("engine " + std::to_string(value));
    ++taken;
    if (port == 1 && onEngine) onEngine();
  }
  void deliveryRunBegins() override {
    log.push_back("begin");
    taken = 0;
  }
  void deliveryRunEnds() override {
    log.push_back("end");
    broadcast(0);
  }
  std::vector<std::string> log;
  int taken = 0;
  std::function<void()> onEngine;
  std::vector<std::string>* logAtDestruction = nullptr;
};

struct RunGraph {
  RunGraph() {
    source = static_cast<JTestSourceObj*>(&runtime.add(
        "src", std::make_unique<JTestSourceObj>(std::vector<int>{JIntegerData::id, JIntegerData::id})));
    module = static_cast<RunModule*>(&runtime.add("run", std::make_unique<RunModule>()));
    module->numInputs = 2;
    sink = static_cast<JTestSinkObj*>(&runtime.add("sink", std::make_unique<JTestSinkObj>()));
    runtime.link("src", 0, "run", 0);
    runtime.link("run", 0, "sink", 0);
  }
  Runtime runtime;
  JTestSourceObj* source;
  RunModule* module;
  JTestSinkObj* sink;
};

TEST(RuntimeDeliveryRun, OneBeginAndOneEndFramePerRunAndWhatTheEndQueuesIsDelivered) {
  RunGraph g;
  for (int i = 1; i <= 3; ++i) g.source->send(0, i);
  g.runtime.runPending();
  EXPECT_EQ(g.module->log, (std::vector<std::string>{"begin", "engine 1", "engine 2", "engine 3", "end"}));
  EXPECT_EQ(g.sink->integers(0), std::vector<int>{3}) << "the value broadcast at the end arrives in the same runPending";

  g.runtime.runPending();
  EXPECT_EQ(g.module->log.size(), 5u) << "a run with no delivery to the module tells it nothing";
  g.source->send(0, 4);
  g.runtime.runPending();
  EXPECT_EQ(g.module->log.back(), "end");
  EXPECT_EQ(g.sink->integers(0), (std::vector<int>{3, 1}));
}

// A worker's values reach the host thread while it waits in runUntil: the run ends before the
// host thread waits for more, not only when the loop is left.
TEST(RuntimeDeliveryRun, RunEndsBeforeTheHostThreadWaitsForMore) {
  RunGraph g;
  std::thread worker([&] { g.source->send(0, 7); });
  const bool ended = g.runtime.runUntil([&] { return g.sink->count() == 1; }, milliseconds(5000));
  worker.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(g.module->log, (std::vector<std::string>{"begin", "engine 7", "end"}));
}

// A module removed while a run it is part of goes on hears of the end first, and the run does
// not reach it afterwards (AddressSanitizer sees a dangling one).
TEST(RuntimeDeliveryRun, ModuleRemovedDuringARunHearsOfItsEndFirst) {
  Runtime runtime;
  auto* source = static_cast<JTestSourceObj*>(&runtime.add(
      "src", std::make_unique<JTestSourceObj>(std::vector<int>{JIntegerData::id, JIntegerData::id})));
  auto* leaving = static_cast<RunModule*>(&runtime.add("leaving", std::make_unique<RunModule>()));
  auto* remover = static_cast<RunModule*>(&runtime.add("remover", std::make_unique<RunModule>()));
  remover->numInputs = 2;
  runtime.link("src", 0, "leaving", 0);
  runtime.link("src", 1, "remover", 1);
  std::vector<std::string> leavingLog;
  leaving->logAtDestruction = &leavingLog;
  remover->onEngine = [&] { runtime.remove("leaving"); };
  source->send(0, 1);
  source->send(1, 2);
  runtime.runPending();
  EXPECT_EQ(leavingLog, (std::vector<std::string>{"begin", "engine 1", "end"}));
  EXPECT_EQ(runtime.find("leaving"), nullptr);
  EXPECT_EQ(remover->log, (std::vector<std::string>{"begin", "engine 2", "end"}));
}

}  // namespace
