// What the live page is sent: a snapshot first, a module drawn again at most once a tick and
// never left stale, values and rates, and nothing done at all while no page is connected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <vector>

#include "JBlockData.h"
#include "JIntegerData.h"
#include "RunMonitor.h"
#include "Runtime.h"
#include "JTestSupport.h"
#include "ViewState.h"

using namespace jhost;

namespace {

using ::testing::HasSubstr;
using std::chrono::milliseconds;

// A source that counts how often its output is read.
class CountingSourceObj : public JTestSourceObj {
 public:
  // Stands at the sending end of the fixture's link. Both the delivery over the link and the label
  // for the page fetch the value through access, so reads shows how much work a broadcast caused.
  CountingSourceObj() : JTestSourceObj({JIntegerData::id}) {}
  void access(int port, JLinkObj& link, const JDataType& data) override {
    ++reads;
    JTestSourceObj::access(port, link, data);
  }
  std::atomic<int> reads{0};
};

// A tracker's outputs as the view sees them: "x" and "y" are plotted, "raw" (a block) is not.
class PlottedSourceObj : public JTestSourceObj {
 public:
  PlottedSourceObj() : JTestSourceObj({JIntegerData::id, JIntegerData::id, JBlockData::id}) {}
  JString outputTag(int port) override { return JString(port == 0 ? "x" : port == 1 ? "y" : "raw"); }
};

// One server-sent event: the name after "event: " and the parsed JSON after "data: ".
struct Event {
  std::string name;
  nlohmann::json data;
};

// Splits server-sent event text into its events.
std::vector<Event> parse(const std::string& text) {
  // Needs each event to be one event line, one data line and a blank line. Both prefixes are 7
  // characters long: in a block "event: face" plus its data line, the newline is at 11, so the
  // name is the 4 characters from 7 and the JSON starts at 18.
  std::vector<Event> events;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\n\n", at);
    const std::string block = text.substr(at, end - at);
    at = end + 2;
    const std::size_t data = block.find("\ndata: ");
    events.push_back({block.substr(7, data - 7), nlohmann::json::parse(block.substr(data + 7))});
  }
  return events;
}

// Keeps order and duplicates, so a comparison with a list also checks how many events came and in
// which sequence.
std::vector<std::string> names(const std::vector<Event>& events) {
  std::vector<std::string> all;
  for (const Event& e : events) all.push_back(e.name);
  return all;
}

// Builds a graph of two modules, source output 0 linked to sink input 0, with a monitor and a view
// state on top. The tests play the host by hand: tick with a chosen time, then runPending to run
// what was queued, then take to see what a page would receive.
class ViewStateTest : public ::testing::Test {
 protected:
  ViewStateTest() {
    jtest::registerTestModules();
    auto made = std::make_unique<CountingSourceObj>();
    // The runtime takes ownership in the next step; this plain pointer stays usable as long as the
    // module remains in the graph.
    source_ = made.get();
    runtime_.add("source", std::move(made));
    runtime_.create("sink", "JTestSinkObj").bounds.x = 200;
    runtime_.link("source", 0, "sink", 0);
    monitor_ = std::make_unique<RunMonitor>(runtime_);
    state_ = std::make_unique<ViewState>(runtime_, *monitor_, 1);
    runtime_.setObserver(monitor_.get());
    state_->drawAll();
  }
  // Members go in reverse order, so the monitor dies before the runtime. Clearing the observer
  // first keeps the runtime from holding a pointer to a dead monitor.
  ~ViewStateTest() override { runtime_.setObserver(nullptr); }

  // What a page that has seen everything up to `next` gets now.
  std::vector<Event> take() { return parse(state_->waitEvents(next_, milliseconds(0))); }

  Runtime runtime_;
  CountingSourceObj* source_ = nullptr;
  std::unique_ptr<RunMonitor> monitor_;  // made once the graph stands
  std::unique_ptr<ViewState> state_;
  // The page's place in the event stream, passed along by each take; a new page starts at 0.
  std::uint64_t next_ = 0;
};

TEST_F(ViewStateTest, APageGetsASnapshotThenEachModuleAtMostOnceATick) {
  state_->pageJoined();
  const std::vector<Event> first = take();
  ASSERT_EQ(names(first), std::vector<std::string>{"snapshot"});
  const nlohmann::json& snapshot = first[0].data;
  ASSERT_EQ(snapshot["modules"].size(), 2u);
  EXPECT_EQ(snapshot["modules"][0]["name"], "source");
  EXPECT_THAT(snapshot["modules"][1]["svg"].get<std::string>(), HasSubstr(">sink</text>"));
  EXPECT_THAT(snapshot["links"].get<std::string>(), HasSubstr("<line "));

  // Repaints just mark the module. The tick queues the drawing and runPending carries it out, so
  // both calls are needed before a face event can appear.
  for (int i = 0; i < 50; ++i) source_->repaint();
  state_->tick(ViewState::Clock::now());
  runtime_.runPending();  // the drawing runs on the host thread
  EXPECT_EQ(names(take()), std::vector<std::string>{"face"}) << "fifty repaints, one drawing";

  // A repaint after the drawing is not lost: the next tick draws again.
  source_->repaint();
  state_->tick(ViewState::Clock::now());
  runtime_.runPending();
  const std::vector<Event> again = take();
  ASSERT_EQ(names(again), std::vector<std::string>{"face"});
  EXPECT_EQ(again[0].data["name"], "source");
  // No repaint came since the last drawing, so this tick must leave the module alone.
  state_->tick(ViewState::Clock::now());
  runtime_.runPending();
  EXPECT_TRUE(take().empty()) << "nothing new to draw";
}

TEST_F(ViewStateTest, ValuesAndRatesReachThePage) {
  state_->pageJoined();
  take();
  const int readsBefore = source_->reads;
  source_->send(0, 41);
  source_->send(0, 42);
  runtime_.runPending();
  EXPECT_EQ(source_->reads - readsBefore, 4) << "each broadcast read once for its link, once for the label";
  state_->tick(ViewState::Clock::now() + std::chrono::seconds(2));
  const std::vector<Event> events = take();
  ASSERT_EQ(names(events), (std::vector<std::string>{"values", "rates"}));
  const nlohmann::json& values = events[0].data["values"];
  ASSERT_EQ(values.size(), 1u) << "an output that is not plotted shows its last value only";
  EXPECT_EQ(values[0]["m"], "source");
  EXPECT_EQ(values[0]["p"], 0);
  EXPECT_EQ(values[0]["label"], "42");
  EXPECT_EQ(values[0]["v"], 42);
  EXPECT_EQ(events[1].data["state"], "running");
  EXPECT_GT(events[1].data["modules"]["sink"][0].get<double>(), 0) << "the sink took values in";
}

// The page plots every sample and labels each output with its last value, in broadcast order; a
// name or a block's preview with quotes and backslashes still makes one valid event.
TEST(ViewStateValuesTest, EverySampleOfAPlottedOutputAndTheLastValueOfAnyOther) {
  jtest::registerTestModules();
  Runtime runtime;
  auto made = std::make_unique<PlottedSourceObj>();
  PlottedSourceObj& arm = *made;
  const std::string name = "arm \"left\" \\ 1";
  runtime.add(name, std::move(made));
  RunMonitor monitor(runtime);
  ViewState state(runtime, monitor, 1);
  runtime.setObserver(&monitor);
  state.drawAll();
  state.pageJoined();
  std::uint64_t next = 0;
  parse(state.waitEvents(next, milliseconds(0)));  // the snapshot

  arm.send(0, 100);
  arm.send(1, 200);
  arm.sendBytes(2, "a\"b");
  arm.send(0, 101);
  arm.send(1, 201);
  arm.sendBytes(2, "c\\d and more");
  runtime.runPending();
  state.tick(ViewState::Clock::now());
  const std::vector<Event> events = parse(state.waitEvents(next, milliseconds(0)));
  runtime.setObserver(nullptr);
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events[0].name, "values");
  const nlohmann::json& values = events[0].data["values"];
  using Seen = std::pair<int, std::string>;  // port, label
  std::vector<Seen> seen;
  double last = 0;
  for (const nlohmann::json& v : values) {
    EXPECT_EQ(v["m"], name);
    seen.push_back({v["p"].get<int>(), v["label"].get<std::string>()});
    if (v.contains("v")) {
      EXPECT_EQ(std::to_string(v["v"].get<int>()), v["label"].get<std::string>());
    }
    EXPECT_GE(v["t"].get<double>(), last) << "in broadcast order";
    last = v["t"].get<double>();
  }
  EXPECT_EQ(seen, (std::vector<Seen>{{0, "100"}, {1, "200"}, {0, "101"}, {1, "201"}, {2, "12 B \"c\\d and \xE2\x80\xA6\""}}));
}

TEST_F(ViewStateTest, WithoutAPageNothingIsReadDrawnOrQueued) {
  const int readsBefore = source_->reads;
  source_->send(0, 7);
  source_->repaint();
  state_->tick(ViewState::Clock::now() + std::chrono::seconds(2));
  // The send queued its delivery, while the repaint and the tick added nothing because no page has
  // joined.
  EXPECT_EQ(runtime_.queuedCount(), 1u) << "only the delivery to the sink, no drawing";
  runtime_.runPending();
  EXPECT_EQ(source_->reads - readsBefore, 1) << "read for its link only";
  // A page that comes later starts from a snapshot, and the module marked meanwhile is drawn.
  state_->pageJoined();
  EXPECT_EQ(names(take()), std::vector<std::string>{"snapshot"});
  // The repaint made before the page joined left its mark standing, so the first tick with a page
  // draws the module without a new repaint.
  state_->tick(ViewState::Clock::now());
  runtime_.runPending();
  EXPECT_EQ(names(take()), std::vector<std::string>{"face"});
}

TEST(ViewStateLabelTest, IntegersInDecimalBlocksAsSizeAndPreview) {
  auto block = [](const std::string& bytes) {
    JLinkPayload payload;
    payload.bytes = std::make_shared<JBlockBytes>();
    payload.bytes->owned.assign(bytes.data(), bytes.data() + bytes.size());
    payload.bytes->data = payload.bytes->owned.data();
    payload.bytes->size = static_cast<int>(bytes.size());
    return payload;
  };
  JLinkPayload integer;
  integer.integer = -1234;
  EXPECT_EQ(ViewState::labelOf(integer), "-1234");
  EXPECT_EQ(ViewState::labelOf(block("hello")), "5 B \"hello\"");
  EXPECT_EQ(ViewState::labelOf(block("a long text block")), "17 B \"a long t\xE2\x80\xA6\"");
  EXPECT_EQ(ViewState::labelOf(block(std::string("\x01\x00\xff", 3))), "3 B 01 00 ff");
  EXPECT_EQ(ViewState::labelOf(block("")), "0 B");
}

TEST_F(ViewStateTest, AnEditedGraphSendsTheFacesThatChangedAndANewSnapshotWhenTheCanvasGrows) {
  state_->pageJoined();
  take();
  JModuleObj& added = runtime_.create("late", "JTestSinkObj");
  added.bounds.x = 100;
  state_->moduleAdded(added);
  state_->graphChanged();
  std::vector<Event> events = take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].name, "face");
  EXPECT_EQ(events[0].data["name"], "late");

  // Far beyond the canvas: the page needs a bigger one, so it gets it whole.
  added.bounds.x = 5000;
  state_->moduleChanged(added, "late");
  state_->graphChanged();
  events = take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "snapshot");
  EXPECT_GT(events.back().data["width"].get<int>(), 5000);
  EXPECT_EQ(events.back().data["modules"].size(), 3u);

  const JModuleObj* key = &added;
  runtime_.remove("late");
  state_->moduleRemoved(key, "late");
  state_->graphChanged();
  events = take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].name, "removed");
  EXPECT_EQ(events[0].data["name"], "late");
  source_->repaint();
  state_->tick(ViewState::Clock::now());
  runtime_.runPending();
  for (const Event& e : take()) EXPECT_NE(e.data.value("name", ""), "late");
}

}  // namespace

// After a tick with nothing to send the ticker may rest: until the next rates are due, or until
// a broadcast or a repaint calls its wake, once. It may not rest while anything waits.
TEST_F(ViewStateTest, TheTickerRestsUntilABroadcastOrARepaintGivesItSomethingToSend) {
  std::atomic<int> wakes{0};
  state_->setTickerWake([&] { ++wakes; });
  state_->pageJoined();
  take();
  const auto now = ViewState::Clock::now() + std::chrono::seconds(2);
  EXPECT_TRUE(state_->tick(now)) << "rates are due";
  take();
  EXPECT_FALSE(state_->tick(now)) << "nothing since";
  const auto until = state_->rest();
  ASSERT_TRUE(until.has_value());
  EXPECT_GT(*until, now);
  EXPECT_LE(*until, now + std::chrono::seconds(1)) << "the rates still go out each second";

  source_->send(0, 7);
  runtime_.runPending();
  EXPECT_EQ(wakes.load(), 1) << "the broadcast woke the resting ticker";
  source_->send(0, 8);
  runtime_.runPending();
  EXPECT_EQ(wakes.load(), 1) << "once: it is ticking again";
  EXPECT_FALSE(state_->rest().has_value()) << "values wait: no rest";
  EXPECT_TRUE(state_->tick(now));
  EXPECT_EQ(names(take()), std::vector<std::string>{"values"});

  ASSERT_TRUE(state_->rest().has_value());
  source_->repaint();
  EXPECT_EQ(wakes.load(), 2) << "a repaint wakes it as well";
  EXPECT_FALSE(state_->rest().has_value()) << "a module waits to be drawn";
}
