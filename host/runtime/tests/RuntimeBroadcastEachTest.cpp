// A module's broadcastEach announces several outputs in one call: it must deliver exactly what
// that many broadcasts, one port after the other, deliver, on every road (queued from the host
// thread outside a delivery, depth first inside one, queued from a worker), also when an engine
// it calls for one port unlinks the link of a later port.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "JIntegerData.h"
#include "Runtime.h"
#include "JTestSupport.h"

namespace {

// Four integer outputs, each `base * 10 + port` once set from `base`. Input 0 sets them from
// the delivered integer and announces ports 1 to 3 (inside its engine: depth first).
class AnnouncerObj : public JAddObj {
 public:
  explicit AnnouncerObj(bool inOneCall) : inOneCall_(inOneCall) {
    numInputs = 1;
    numOutputs = 4;
  }
  void access(int port, JLinkObj&, const JDataType& data) override { data.setValue(base_ * 10 + port); }
  void engine(int, JLinkObj& link) override {
    link.access(JIntegerData(base_));
    announce(1, 3);
  }
  void announce(int first, int count) {
    if (inOneCall_) {
      broadcastEach(first, count);
    } else {
      for (int port = first; port < first + count; ++port) broadcast(port);
    }
  }
  void setBase(int base) { base_ = base; }

 private:
  const bool inOneCall_;
  int base_ = 0;
};

// Records its deliveries as the test sink does, and on its first one runs `onFirst`.
class ActingSinkObj : public JTestSinkObj {
 public:
  explicit ActingSinkObj(std::function<void()> onFirst)
      : JTestSinkObj({JIntegerData::id, JIntegerData::id, JIntegerData::id, JIntegerData::id}),
        onFirst_(std::move(onFirst)) {}
  void engine(int port, JLinkObj& link) override {
    JTestSinkObj::engine(port, link);
    if (onFirst_) std::exchange(onFirst_, nullptr)();
  }

 private:
  std::function<void()> onFirst_;
};

enum class Road { hostQueued, depthFirst, worker };

struct Seen {
  std::vector<std::pair<int, int>> sink;   // (port, value), in order
  std::vector<std::pair<int, int>> other;  // the second sink's, on output 2
};

// feed -> announcer -> sink (outputs 0..3 to inputs 0..3) and announcer.2 -> other; the sink
// unlinks announcer.3 -> sink.3 on its first delivery when `unlinkLater`.
Seen run(bool inOneCall, Road road, bool unlinkLater, int first, int count) {
  Runtime runtime;
  auto& feed = static_cast<JTestSourceObj&>(runtime.add("feed", std::make_unique<JTestSourceObj>()));
  auto& announcer = static_cast<AnnouncerObj&>(runtime.add("announcer", std::make_unique<AnnouncerObj>(inOneCall)));
  const JLinkObj* later = nullptr;
  auto& sink = static_cast<ActingSinkObj&>(runtime.add("sink", std::make_unique<ActingSinkObj>([&] {
    if (unlinkLater) runtime.unlink(*later);
  })));
  auto& other = static_cast<JTestSinkObj&>(runtime.add("other", std::make_unique<JTestSinkObj>()));
  runtime.link("feed", 0, "announcer", 0);
  for (int port = 0; port < 4; ++port) {
    const JLinkObj& made = runtime.link("announcer", port, "sink", port);
    if (port == 3) later = &made;
  }
  runtime.link("announcer", 2, "other", 0);

  switch (road) {
    case Road::hostQueued:
      announcer.setBase(7);
      announcer.announce(first, count);
      runtime.runPending();
      break;
    case Road::depthFirst:
      feed.send(0, 7);
      runtime.runPending();
      break;
    case Road::worker: {
      announcer.setBase(7);
      std::thread worker([&] { announcer.announce(first, count); });
      worker.join();
      runtime.runPending();
      break;
    }
  }
  Seen seen;
  for (const auto& d : sink.deliveries()) seen.sink.emplace_back(d.port, d.integer);
  for (const auto& d : other.deliveries()) seen.other.emplace_back(d.port, d.integer);
  return seen;
}

struct Case {
  const char* name;
  Road road;
  bool unlinkLater;
  int first;  // the depth-first road always announces 1 to 3
  int count;
};

class BroadcastEach : public ::testing::TestWithParam<Case> {};

TEST_P(BroadcastEach, DeliversWhatOneBroadcastPerPortDelivers) {
  const Case c = GetParam();
  const Seen perPort = run(false, c.road, c.unlinkLater, c.first, c.count);
  const Seen inOne = run(true, c.road, c.unlinkLater, c.first, c.count);
  EXPECT_EQ(inOne.sink, perPort.sink) << c.name;
  EXPECT_EQ(inOne.other, perPort.other) << c.name;
  EXPECT_FALSE(perPort.sink.empty()) << c.name << ": the case delivers something to compare";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, BroadcastEach,
    ::testing::Values(Case{"queued from the host thread", Road::hostQueued, false, 1, 3},
                      Case{"depth first inside a delivery", Road::depthFirst, false, 1, 3},
                      Case{"queued from a worker", Road::worker, false, 1, 3},
                      Case{"depth first, a later port's link unlinked meanwhile", Road::depthFirst, true, 1, 3},
                      Case{"ports outside the output count left out", Road::hostQueued, false, -2, 9},
                      Case{"from a worker, ports outside left out", Road::worker, false, 3, 5}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(BroadcastEachValues, PortsComeInOrderWithTheirValues) {
  const Seen seen = run(true, Road::depthFirst, false, 1, 3);
  EXPECT_EQ(seen.sink, (std::vector<std::pair<int, int>>{{1, 71}, {2, 72}, {3, 73}}));
  EXPECT_EQ(seen.other, (std::vector<std::pair<int, int>>{{0, 72}}));
  const Seen unlinked = run(true, Road::depthFirst, true, 1, 3);
  EXPECT_EQ(unlinked.sink, (std::vector<std::pair<int, int>>{{1, 71}, {2, 72}}))
      << "the link unlinked by the first delivery gets nothing";
}

}  // namespace
