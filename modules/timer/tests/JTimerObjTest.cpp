/*
 * Runs the timer in a small graph, with a source on its enable input and a sink on its tick
 * output, and on its own for settings. The worker ticks on its own thread while the tests run the
 * runtime on theirs, so they wait for conditions with a time limit and do not count on exact
 * timing. Most graph tests use a period of 1 ms to stay short.
 */
#include "JTimerObj.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "JContent.h"
#include "JContentJson.h"
#include "JIntegerProperty.h"
#include "Runtime.h"
#include "JTestSupport.h"

using namespace jhost;

namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

// Sets the period through the property, before the module joins the runtime. It does not start the
// timer, so each test calls startup itself.
struct TimerGraph {
  explicit TimerGraph(int period) {
    auto made = std::make_unique<JTimerObj>();
    JIntegerProperty entered("period", period, 1, 60000);
    made->updateProperty(entered);
    // The runtime takes ownership; the pointers kept here are valid as long as it lives.
    timer = static_cast<JTimerObj*>(&runtime.add("t", std::move(made)));
    source = static_cast<JTestSourceObj*>(&runtime.add("enable", std::make_unique<JTestSourceObj>()));
    sink = static_cast<JTestSinkObj*>(&runtime.add("sink", std::make_unique<JTestSinkObj>()));
    runtime.link("t.tick", "sink.0");
    runtime.link("enable.0", "t.enable");
  }
  // Waits for a total number of deliveries since the graph was made, not for that many more. False
  // means the time ran out.
  bool ticks(std::size_t count) {
    return runtime.runUntil([&] { return sink->count() >= count; }, milliseconds(10000));
  }

  Runtime runtime;
  JTimerObj* timer;
  JTestSourceObj* source;
  JTestSinkObj* sink;
};

TEST(JTimerObjTest, CountsFromOneAndWrapsPastTheLargestIntegerToOne) {
  // Covers the plain step, both sides of the wrap and a negative count, which restarts at 1.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 2}, {41, 42}, {INT_MAX - 1, INT_MAX}, {INT_MAX, 1}, {-7, 1}};
  for (auto [tick, next] : cases) EXPECT_EQ(JTimerObj::nextTick(tick), next) << "after " << tick;
}

TEST(JTimerObjTest, TicksArriveInOrderFromTheWorker) {
  TimerGraph graph(1);
  graph.runtime.startup("t");
  EXPECT_TRUE(graph.timer->workerRunning());
  ASSERT_TRUE(graph.ticks(5));
  const std::vector<int> values = graph.sink->integers(0);
  // More than five ticks may have arrived by now; the first five must be 1 to 5.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(values[i], static_cast<int>(i) + 1);
  // Broadcasts start on the worker's thread, yet must reach the sink on the thread that runs the
  // runtime, which is the test's own.
  for (const auto& delivery : graph.sink->deliveries()) {
    EXPECT_EQ(delivery.thread, std::this_thread::get_id()) << "delivered off the host thread";
  }
}

TEST(JTimerObjTest, ZeroOnEnablePausesAndNonzeroResumesTheCount) {
  TimerGraph graph(1);
  graph.runtime.startup("t");
  ASSERT_TRUE(graph.ticks(2));
  graph.source->send(0, 0);
  // The zero takes effect only once the runtime has delivered it, so wait for the timer to report
  // the pause.
  ASSERT_TRUE(graph.runtime.runUntil([&] { return !graph.timer->enabled(); }, milliseconds(5000)));
  graph.runtime.runPending();  // ticks broadcast before the pause took hold
  // A step the worker began before the pause took hold may still broadcast its tick: one, at most.
  const std::size_t atPause = graph.sink->count();
  // The result is ignored on purpose: this gives a late tick up to 50 ms to arrive, so that the
  // next count is a firm baseline.
  graph.runtime.runUntil([&] { return graph.sink->count() > atPause; }, milliseconds(50));
  const std::size_t paused = graph.sink->count();
  EXPECT_LE(paused, atPause + 1) << "ticks went on after the pause";
  // Bounded wait for what must not come: no tick in fifty periods.
  EXPECT_FALSE(graph.runtime.runUntil([&] { return graph.sink->count() > paused; }, milliseconds(50)));

  // Any nonzero value resumes; 5 shows that it need not be 1.
  graph.source->send(0, 5);
  ASSERT_TRUE(graph.ticks(paused + 1));
  // Index paused is the first tick after the pause. With 7 ticks before it, integers(0)[7] must be
  // 8, so the pause neither reset the count nor let it run on.
  EXPECT_EQ(graph.sink->integers(0)[paused], static_cast<int>(paused) + 1) << "the count goes on";
}

// Both ways in must keep the same limits. The property carries the value outside its own range,
// such as 60001, so the clamping seen here is done on the timer's path.
TEST(JTimerObjTest, ThePeriodIsClampedFromContentAndFromTheProperty) {
  const std::pair<int, int> cases[] = {{100, 100}, {1, 1}, {0, 1}, {-5, 1}, {60000, 60000}, {60001, 60000}, {INT_MAX, 60000}};
  for (auto [given, kept] : cases) {
    JTimerObj restored;
    JJsonDictionary content(nlohmann::ordered_json{{"period", given}});
    restored.readContent(content);
    EXPECT_EQ(restored.period(), kept) << "content " << given;

    JTimerObj edited;
    JIntegerProperty entered("period", given, 1, 60000);
    EXPECT_EQ(edited.updateProperty(entered), 1);
    EXPECT_EQ(edited.period(), kept) << "property " << given;
  }
  // Without a "period" key the timer falls back to its default.
  JTimerObj missing;
  JDictionary empty;
  missing.readContent(empty);
  EXPECT_EQ(missing.period(), JTimerObj::defaultPeriod);
}

TEST(JTimerObjTest, OffersAndSavesItsPeriod) {
  JTimerObj timer;
  // One letter more than the real name: the name must match in full, and 0 reports that nothing
  // was taken.
  JIntegerProperty other("periods", 5, 1, 60000);
  EXPECT_EQ(timer.updateProperty(other), 0);
  JIntegerProperty entered("period", 250, 1, 60000);
  timer.updateProperty(entered);

  JArray properties = timer.getProperties();
  ASSERT_EQ(properties.size(), 1);
  auto& period = dynamic_cast<JIntegerProperty&>(properties[0]);
  EXPECT_EQ(period.getName(), "period");
  EXPECT_EQ(period.value, 250);
  EXPECT_EQ(period.min, 1);
  EXPECT_EQ(period.max, 60000);

  // The whole text is compared, so any further key in the saved content would fail here too.
  JOutputStream out;
  timer.writeContent(out);
  EXPECT_EQ(out.text(), R"({"period":250})");
}

TEST(JTimerObjTest, CloseStopsTheWorkerAndStartupStartsOneAgain) {
  TimerGraph graph(1);
  // Many short rounds stop the worker at varying points of its start and its period.
  for (int round = 0; round < 200; ++round) {
    graph.runtime.startup("t");
    graph.runtime.startup("t");  // a second startup does not add a worker
    ASSERT_TRUE(graph.timer->workerRunning());
    graph.timer->close();
    ASSERT_FALSE(graph.timer->workerRunning()) << "round " << round;
  }
  graph.runtime.runPending();
  const std::vector<int> values = graph.sink->integers(0);
  // A round may close before its first tick, so the number of ticks is left open. Those that came
  // must run 1, 2, 3 without gap or repeat across all rounds, since a restart keeps the count.
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], static_cast<int>(i) + 1);
}

TEST(JTimerObjTest, AcloneKeepsTheSettingsAndStartsIdle) {
  // A period other than the default, and a paused original, show that both settings are really
  // copied.
  TimerGraph graph(7);
  graph.runtime.startup("t");
  graph.source->send(0, 0);
  ASSERT_TRUE(graph.runtime.runUntil([&] { return !graph.timer->enabled(); }, milliseconds(5000)));
  // The caller owns the clone, and it belongs to no runtime.
  std::unique_ptr<JTimerObj> copy(static_cast<JTimerObj*>(graph.timer->clone()));
  EXPECT_EQ(copy->period(), 7);
  EXPECT_FALSE(copy->enabled());
  EXPECT_FALSE(copy->workerRunning());
  EXPECT_EQ(copy->lastTick(), 0);
}

TEST(JTimerObjTest, DestroyingTheGraphWhileTickingStopsTheWorker) {
  for (int round = 0; round < 50; ++round) {
    TimerGraph graph(1);
    graph.runtime.startup("t");
    // Waiting for one tick makes sure that the worker is active when the graph goes out of scope.
    // Nothing calls close, so the destructor has to stop it.
    ASSERT_TRUE(graph.ticks(1));
  }
}

}  // namespace
