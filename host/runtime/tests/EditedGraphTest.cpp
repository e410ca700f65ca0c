// A graph changed while it runs: a module renamed keeps its links, queued values and figures,
// and the run's monitor follows modules added and removed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "JIntegerData.h"
#include "RunMonitor.h"
#include "Runtime.h"
#include "JTestSupport.h"

using namespace jhost;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(EditedGraph, ARenamedModuleKeepsItsLinksItsQueuedValuesAndItsFigures) {
  Runtime runtime;
  auto* source = static_cast<JTestSourceObj*>(&runtime.add("source", std::make_unique<JTestSourceObj>()));
  auto* sink = static_cast<JTestSinkObj*>(&runtime.add("sink", std::make_unique<JTestSinkObj>()));
  runtime.link("source", 0, "sink", 0);
  // The 7 is still queued when the module is renamed and the 8 is sent afterwards, with no run in
  // between. Both arriving in one list shows that neither the link nor a waiting value depends on
  // the module's name.
  source->send(0, 7);
  runtime.rename("sink", "drain");
  source->send(0, 8);
  runtime.runPending();
  EXPECT_THAT(sink->integers(0), ElementsAre(7, 8));
  EXPECT_EQ(runtime.find("drain"), sink);
  EXPECT_EQ(runtime.find("sink"), nullptr);
  EXPECT_EQ(sink->name(), "drain");
  EXPECT_EQ(runtime.figures(*sink).valuesIn, 2u);
  EXPECT_THAT(runtime.moduleNames(), ElementsAre("source", "drain"));

  // Three kinds of refused name: one already taken, an empty one, and one with a dot, which graph
  // files use to part a module from its port.
  for (const char* bad : {"source", "", "a.b"}) EXPECT_THROW(runtime.rename("drain", bad), RuntimeError) << bad;
  EXPECT_THROW(runtime.rename("nobody", "x"), RuntimeError);
}

TEST(EditedGraph, TheMonitorCountsModulesAddedAndForgetsThoseRemoved) {
  Runtime runtime;
  runtime.add("first", std::make_unique<JTestSourceObj>());
  RunMonitor monitor(runtime);
  int repaints = 0;
  monitor.addRepaintListener([&](JModuleObj&) { ++repaints; });
  runtime.setObserver(&monitor);

  JModuleObj& added = runtime.add("second", std::make_unique<JTestSourceObj>());
  added.repaint();
  EXPECT_EQ(repaints, 0) << "not watched yet";
  monitor.watch(added);
  added.repaint();
  EXPECT_EQ(repaints, 1);
  ASSERT_EQ(monitor.counts().size(), 2u);
  EXPECT_EQ(monitor.counts()[1].name, "second");

  // Fetched before the removal, because the module can no longer be looked up by name once it has
  // left the graph.
  const JModuleObj* gone = runtime.find("first");
  runtime.remove("first");
  monitor.forget(gone);
  ASSERT_EQ(monitor.counts().size(), 1u);
  EXPECT_EQ(monitor.counts()[0].name, "second");
  EXPECT_TRUE(monitor.neverReceived().empty());
  // The monitor is declared after the runtime and so is destroyed first; without this the runtime
  // would be left holding a pointer to a dead observer.
  runtime.setObserver(nullptr);
}

TEST(EditedGraph, APostedCallNeverWaitsForRoomSoAServerThreadIsNotHeldWhenTheRunHasEnded) {
  Runtime runtime(1);
  auto* source = static_cast<JTestSourceObj*>(&runtime.add("source", std::make_unique<JTestSourceObj>()));
  runtime.add("sink", std::make_unique<JTestSinkObj>());
  runtime.link("source", 0, "sink", 0);
  source->send(0, 1);  // the queue's one place is taken, and the host thread runs no loop
  int ran = 0;
  std::thread server([&] {
    runtime.post([&] { ++ran; });
    runtime.post([&] { ++ran; });
  });
  server.join();  // would hang if a post waited for room
  // The calls change a plain int, and this thread reads it only after the join and after running
  // what is pending.
  runtime.runPending();
  EXPECT_EQ(ran, 2);
}

}  // namespace
