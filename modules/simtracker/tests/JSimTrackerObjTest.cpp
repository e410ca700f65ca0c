// The simulated tracker driven through a runtime: polls, continuous output, chunking, settings,
// and stopping its output (the host thread's timed calls it keeps time with).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>

#include "JBytesData.h"
#include "JContent.h"
#include "GraphFile.h"
#include "JContentJson.h"
#include "JIntegerProperty.h"
#include "Runtime.h"
#include "JSimTrackerObj.h"
#include "JTestSupport.h"

using namespace jhost;

using namespace std::chrono_literals;

namespace {

// The 0, 0 range has no effect, because updateProperty() reads only the name and value and clamps
// by the player's own table. A failed ASSERT leaves this helper but not the calling test.
void set(JModuleObj& module, const char* name, int value) {
  JIntegerProperty property(name, value, 0, 0);
  ASSERT_EQ(module.updateProperty(property), 1) << name;
}

// Wires source to sim to sink in a runtime of its own. The settings are made before any command is
// sent, so the first reply already follows them. The seed stays at its default of 1, which makes
// the motion and the varying chunk sizes the same on each run.
struct SimHarness {
  explicit SimHarness(int stations, int chunk = 0, int rate = 0) {
    sim = static_cast<JSimTrackerObj*>(&runtime.add("sim", std::make_unique<JSimTrackerObj>()));
    set(*sim, "stations", stations);
    set(*sim, "chunk", chunk);
    set(*sim, "rate", rate);
    source = static_cast<JTestSourceObj*>(
        &runtime.add("source", std::make_unique<JTestSourceObj>(std::vector<int>{JBytesData::id})));
    sink = static_cast<JTestSinkObj*>(
        &runtime.add("sink", std::make_unique<JTestSinkObj>(std::vector<int>{JBytesData::id})));
    runtime.link("source", 0, "sim", 0);
    data = &runtime.link("sim", 0, "sink", 0);
  }
  // Delivers the bytes to the module, but the reply comes from a timed call of the host, so tests
  // that need it wait for the bytes afterwards.
  void command(const std::string& bytes) {
    source->sendBytes(0, bytes);
    runtime.runPending();
  }
  std::string received() const {
    std::string all;
    for (const auto& chunk : sink->blocks(0)) all += chunk;
    return all;
  }
  // Gives up after 5 seconds and returns false, so a missing reply fails the test instead of
  // hanging it.
  bool waitForBytes(std::size_t count) {
    return runtime.runUntil([&] { return received().size() >= count; }, 5000ms);
  }

  Runtime runtime;
  JSimTrackerObj* sim = nullptr;
  JTestSourceObj* source = nullptr;
  JTestSinkObj* sink = nullptr;
  JLinkObj* data = nullptr;  // sim.data -> sink.0
};

class Poll : public ::testing::TestWithParam<int> {};

TEST_P(Poll, AnswersOneRecordPerStation) {
  const int stations = GetParam();
  // Chunks of 10 never line up with the 47-byte records: one station gives four full chunks and
  // one of 7, four stations give 18 full chunks and one of 8.
  SimHarness h(stations, 10);
  h.command("P");
  const std::size_t expected = 47u * static_cast<std::size_t>(stations);
  ASSERT_TRUE(h.waitForBytes(expected));
  const std::string bytes = h.received();
  // The wait ends at this many bytes or more, so the exact size also shows that one poll gave one
  // reply and no extra.
  ASSERT_EQ(bytes.size(), expected);
  for (int s = 0; s < stations; ++s) {
    const std::string record = bytes.substr(47u * s, 47);
    EXPECT_EQ(record[0], '0');
    EXPECT_EQ(record[1], '1' + s);
    EXPECT_EQ(record.substr(45), "\r\n");
  }
  // Fixed chunks of 10: all full but the reply's last one.
  const auto chunks = h.sink->blocks(0);
  // Written as i + 1 < size because size() - 1 would wrap round on an empty list.
  for (std::size_t i = 0; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].size(), 10u);
  EXPECT_LE(chunks.back().size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(Stations, Poll, ::testing::Values(1, 2, 3, 4));

// After every reply what access stores for "data" is the last chunk delivered.
TEST(SimTracker, DataHandsOverTheChunkLastSent) {
  SimHarness h(3, 0);
  const auto bytesOf = [](const JBlock& block) {
    return block.size() > 0 ? std::string(static_cast<const char*>(block), static_cast<std::size_t>(block.size()))
                            : std::string();
  };
  JLinkObj& link = *h.data;
  for (int reply = 1; reply <= 3; ++reply) {
    h.command("P");
    // The sink keeps all that arrived before, so the awaited total grows with each reply: 141,
    // 282, then 423 bytes.
    ASSERT_TRUE(h.waitForBytes(3u * 47u * static_cast<std::size_t>(reply)));
    JBlock stored;
    // Asks the module directly, as a receiver would through the link, and must get the final chunk
    // of the reply, not the whole reply.
    h.sim->access(0, link, JBytesData(stored));
    EXPECT_EQ(bytesOf(stored), h.sink->blocks(0).back()) << "reply " << reply;
  }
  EXPECT_EQ(h.received().size(), 3u * 3u * 47u);
}

TEST(SimTracker, VaryingChunksSplitRecords) {
  SimHarness h(4, 0);
  // Three polls in one block must each be counted: 3 replies of 4 records make 564 bytes.
  h.command("PPP");
  ASSERT_TRUE(h.waitForBytes(3 * 4 * 47));
  const auto chunks = h.sink->blocks(0);
  std::size_t smallest = 1000, largest = 0;
  for (const auto& chunk : chunks) {
    smallest = std::min(smallest, chunk.size());
    largest = std::max(largest, chunk.size());
  }
  EXPECT_GE(smallest, 1u);
  EXPECT_LE(largest, 94u);
  // Fixed-size cutting would also pass the two bounds above; only differing sizes show that they
  // vary.
  EXPECT_NE(smallest, largest);
  EXPECT_EQ(h.received().size() % 47, 0u);
}

TEST(SimTracker, ContinuousOutputRunsUntilTurnedOffAndLeavesWholeReplies) {
  // Two stations make 94-byte replies, cut by 7 into 13 full chunks and one of 3, at one cycle
  // every 2 ms.
  SimHarness h(2, 7, 500);
  h.command("C");
  EXPECT_TRUE(h.sim->continuous());
  ASSERT_TRUE(h.waitForBytes(10 * 2 * 47));
  h.command("c");
  EXPECT_FALSE(h.sim->continuous());
  // 'c' turns output off but leaves the booked step waiting in the host, so without close() the
  // count below could still be 1.
  h.sim->close();  // drops the step asked for
  EXPECT_EQ(h.runtime.timedCallCount(), 0u);
  h.runtime.runPending();
  const std::string bytes = h.received();
  // A remainder here would mean that a reply was cut off partway when output ended.
  EXPECT_EQ(bytes.size() % (2 * 47), 0u);
  for (std::size_t at = 0; at < bytes.size(); at += 47) {
    // The byte after the leading '0' is the station digit. Records at 0, 94 and 188 belong to
    // station 1, those at 47 and 141 to station 2.
    ASSERT_EQ(bytes[at + 1], at / 47 % 2 == 0 ? '1' : '2') << at;
  }
  EXPECT_FALSE(h.sim->stepScheduled());
}

TEST(SimTracker, OtherBytesAreIgnored) {
  SimHarness h(1, 0);
  h.command("xyz\r\n");
  // take() returned false for these bytes, so no step was ever asked for.
  EXPECT_FALSE(h.sim->stepScheduled());
  EXPECT_EQ(h.runtime.timedCallCount(), 0u);
  // The poll must be found among line ends, as a terminal or a driver program may send them.
  h.command("\r\nP\r\n");
  ASSERT_TRUE(h.waitForBytes(47));
}

TEST(SimTracker, StartsAndStopsManyTimes) {
  SimHarness h(1, 1, 2000);
  for (int round = 0; round < 200; ++round) {
    // Polls come every third round and the two ways to stop alternate, so within any six rounds
    // each command meets both close() and reset().
    h.command(round % 3 == 0 ? "P" : "C");
    if (round % 2 == 0) {
      h.sim->close();
    } else {
      h.sim->reset();
    }
    // Checks both sides of the booking: the module's own record of it and the host's list of timed
    // calls.
    ASSERT_FALSE(h.sim->stepScheduled());
    ASSERT_EQ(h.runtime.timedCallCount(), 0u);
    h.runtime.runPending();
  }
}

TEST(SimTracker, RemovedWhileFloodingTheHost) {
  // Chunks of one byte at the highest rate keep the host thread busy with the device's steps;
  // removing the module must drop the step it asked for, and nothing more may arrive.
  Runtime runtime(16);
  auto* sim = static_cast<JSimTrackerObj*>(&runtime.add("sim", std::make_unique<JSimTrackerObj>()));
  set(*sim, "stations", 4);
  set(*sim, "chunk", 1);
  set(*sim, "rate", JSimTrackerObj::maxRate);
  auto* source = static_cast<JTestSourceObj*>(
      &runtime.add("source", std::make_unique<JTestSourceObj>(std::vector<int>{JBytesData::id})));
  auto* sink = static_cast<JTestSinkObj*>(
      &runtime.add("sink", std::make_unique<JTestSinkObj>(std::vector<int>{JBytesData::id})));
  runtime.link("source", 0, "sim", 0);
  runtime.link("sim", 0, "sink", 0);
  source->sendBytes(0, "C");
  runtime.runPending();
  // One cycle here is 188 chunks of one byte, so the sink fills quickly.
  ASSERT_TRUE(runtime.runUntil([&] { return sink->count() >= 100; }, 5000ms));
  // Makes sure a step is waiting, or the removal below would have nothing to drop and the test
  // would prove nothing.
  ASSERT_TRUE(sim->stepScheduled());
  // The runtime was given ownership of the module, so from here on the test asks only the runtime
  // and the sink, not sim.
  runtime.remove("sim");
  EXPECT_EQ(runtime.find("sim"), nullptr);
  EXPECT_EQ(runtime.timedCallCount(), 0u);
  // Counted after the removal, so that any later delivery shows up as a difference.
  const std::size_t got = sink->count();
  runtime.runPending();
  EXPECT_EQ(sink->count(), got);
}

// One setting with the value entered and the value expected after clamping.
struct SettingCase {
  const char* name;
  int entered, kept;
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name << '=' << c.entered; }

class Setting : public ::testing::TestWithParam<SettingCase> {};

// Takes a value through updateProperty(), writeContent(), readContent() and clone() in turn, and
// reads it from the last copy, so a loss at any stage shows.
TEST_P(Setting, IsClampedSavedAndRestored) {
  JSimTrackerObj sim;
  set(sim, GetParam().name, GetParam().entered);
  JOutputStream out;
  sim.writeContent(out);
  EXPECT_EQ(contentJson(out).at(GetParam().name), GetParam().kept);
  JDictionary in(out);
  JSimTrackerObj restored;
  restored.readContent(in);
  // clone() returns a plain pointer that the caller owns, so it goes straight into a unique_ptr.
  std::unique_ptr<JSimTrackerObj> copy(static_cast<JSimTrackerObj*>(restored.clone()));
  const std::string name = GetParam().name;
  const int value = name == "stations" ? copy->stations() : name == "rate" ? copy->rate()
                    : name == "chunk"  ? copy->chunk()
                                       : copy->seed();
  EXPECT_EQ(value, GetParam().kept);
}

// Covers values inside the range and beyond its ends, such as 9 stations kept as 4 and rate 99999
// kept as 10000. The negative seed must come back with its sign, though the generators take it as
// unsigned.
INSTANTIATE_TEST_SUITE_P(Settings, Setting,
                         ::testing::Values(SettingCase{"stations", 3, 3}, SettingCase{"stations", 0, 1},
                                           SettingCase{"stations", 9, 4}, SettingCase{"rate", -5, 0},
                                           SettingCase{"rate", 60, 60}, SettingCase{"rate", 99999, 10000},
                                           SettingCase{"chunk", 47, 47}, SettingCase{"chunk", -1, 0},
                                           SettingCase{"seed", -42, -42}));

// An integer property with a name missing from settingTable must return 0. The four properties
// listed are that table's four entries.
TEST(SimTracker, RefusesUnknownProperties) {
  JSimTrackerObj sim;
  JIntegerProperty other("baud", 9600, 0, 0);
  EXPECT_EQ(sim.updateProperty(other), 0);
  EXPECT_EQ(sim.getProperties().size(), 4);
  EXPECT_EQ(sim.inputTag(0).str(), "command");
  EXPECT_EQ(sim.outputTag(0).str(), "data");
}

}  // namespace
