/*
 * Plays small temporary files through a JReplayerObj inside a Runtime and compares what arrives at
 * a linked sink, byte for byte, with what was written. The replayer's worker sends the chunks, but
 * they reach the sink only while the test runs the runtime, through runUntil or runPending. A test
 * therefore starts the module, runs the runtime until enough chunks have arrived or the worker has
 * ended, and then reads the sink and the captured debug lines. Settings are also tested on
 * replayers that belong to no runtime.
 */
#include "JBytesData.h"
#include "JContentJson.h"
#include "JReplayerObj.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>

#include "JContent.h"
#include "JIntegerProperty.h"
#include "JStringProperty.h"
#include "Runtime.h"
#include "JTestSupport.h"
#include "ReplayerTestFiles.h"

using namespace jhost;

namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A replayer "r" whose output feeds a sink that takes bytes. The debug capture is declared before
// the runtime, so it is there before the first setting is read and is destroyed after the modules.
struct ReplayerGraph {
  explicit ReplayerGraph(nlohmann::ordered_json content) {
    auto made = std::make_unique<JReplayerObj>();
    JJsonDictionary dictionary(std::move(content));
    made->readContent(dictionary);
    // The runtime takes ownership, so both plain pointers are good only as long as the runtime
    // lives.
    replayer = static_cast<JReplayerObj*>(&runtime.add("r", std::move(made)));
    sink = static_cast<JTestSinkObj*>(
        &runtime.add("sink", std::make_unique<JTestSinkObj>(std::vector<int>{JBytesData::id})));
    runtime.link("r.data", "sink.0");
  }
  bool chunks(std::size_t count) {
    // Ends as soon as enough chunks are there; the ten seconds only bound a run that fails.
    return runtime.runUntil([&] { return sink->count() >= count; }, milliseconds(10000));
  }
  std::string played() const {
    std::string bytes;
    for (const std::string& chunk : sink->blocks(0)) bytes += chunk;
    return bytes;
  }

  jtest::DebugCapture debug;
  Runtime runtime;
  JReplayerObj* replayer;
  JTestSinkObj* sink;
};

TEST(JReplayerObjTest, PlaysTheWholeFileOnceInChunksAndSaysWhereItEnded) {
  TemporaryFolder folder;
  const std::string bytes = patternBytes(1000);
  const std::string path = folder.write("record.bin", bytes);
  ReplayerGraph graph({{"file", path}, {"chunk", 47}, {"period", 1}});
  graph.runtime.startup("r");
  ASSERT_TRUE(graph.runtime.runUntil([&] { return !graph.replayer->workerRunning(); }, milliseconds(10000)));
  // The worker can have ended with its last chunks still queued for the sink, so they are
  // delivered before anything is compared.
  graph.runtime.runPending();

  EXPECT_EQ(graph.played(), bytes);
  const std::vector<std::string> chunks = graph.sink->blocks(0);
  ASSERT_EQ(chunks.size(), 22u);  // 21 of 47 bytes and the last 13
  EXPECT_EQ(chunks.front().size(), 47u);
  EXPECT_EQ(chunks.back().size(), 13u);
  EXPECT_EQ(graph.debug.texts(), std::vector<std::string>{"end of '" + path + "' after 1000 bytes"});
}

TEST(JReplayerObjTest, LoopingPlaysTheFileAgainAndAgain) {
  TemporaryFolder folder;
  // Three bytes in chunks of two make "ab" and "c" on each pass, so six chunks are three passes,
  // or nine bytes.
  ReplayerGraph graph({{"file", folder.write("abc", "abc")}, {"chunk", 2}, {"period", 1}, {"loop", 1}});
  graph.runtime.startup("r");
  ASSERT_TRUE(graph.chunks(6));
  graph.replayer->close();
  EXPECT_FALSE(graph.replayer->workerRunning());
  graph.runtime.runPending();
  // More than six chunks may have arrived by now, so only the first nine bytes are compared.
  EXPECT_EQ(graph.played().substr(0, 9), "abcabcabc");
}

TEST(JReplayerObjTest, AMissingOrUnsetFileGivesOneDebugLineAndNoOutput) {
  TemporaryFolder folder;
  const std::pair<nlohmann::ordered_json, std::string> cases[] = {
      {{{"file", folder.path("absent.bin")}}, "cannot open '" + folder.path("absent.bin") + "'"},
      {nlohmann::ordered_json::object(), "no file to replay"},
  };
  for (const auto& [content, line] : cases) {
    ReplayerGraph graph(content);
    graph.runtime.startup("r");
    // The file is opened within startup itself, so the outcome can be checked at once, without
    // running the runtime.
    EXPECT_FALSE(graph.replayer->workerRunning());
    EXPECT_EQ(graph.runtime.runPending(), 0u);
    ASSERT_EQ(graph.debug.texts().size(), 1u);
    EXPECT_THAT(graph.debug.texts()[0], HasSubstr(line));
    EXPECT_EQ(graph.debug.modules()[0], "r");
  }
}

TEST(JReplayerObjTest, ANewFileWhileRunningStartsFromItsBeginning) {
  TemporaryFolder folder;
  ReplayerGraph graph({{"file", folder.write("first", "1111")}, {"chunk", 1}, {"period", 1}, {"loop", 1}});
  graph.runtime.startup("r");
  ASSERT_TRUE(graph.chunks(2));
  JStringProperty next("file", JString::fromStd(folder.write("second", "2")));
  EXPECT_EQ(graph.replayer->updateProperty(next), 1);
  EXPECT_TRUE(graph.replayer->workerRunning());
  // Chunks of the first file may still be queued. Delivering them before counting means that
  // whatever arrives from here on must be "2".
  graph.runtime.runPending();
  const std::size_t before = graph.sink->count();
  ASSERT_TRUE(graph.chunks(before + 3));
  for (std::size_t i = before; i < before + 3; ++i) EXPECT_EQ(graph.sink->blocks(0)[i], "2");
}

TEST(JReplayerObjTest, SettingsAreClampedAndSavedInOrder) {
  struct Case {
    nlohmann::ordered_json content;
    int chunk, period;
    bool loop;
  };
  // Values below the range become 1, those above it the maximum, and a loop of 5 or -1 counts as
  // on.
  const Case cases[] = {
      {nlohmann::ordered_json::object(), 47, 10, false},
      {{{"chunk", 0}, {"period", 0}, {"loop", 5}}, 1, 1, true},
      {{{"chunk", 70000}, {"period", INT_MAX}, {"loop", 0}}, 65536, 60000, false},
      {{{"chunk", -3}, {"period", -3}, {"loop", -1}}, 1, 1, true},
  };
  for (const Case& c : cases) {
    JReplayerObj replayer;
    JJsonDictionary content(c.content);
    replayer.readContent(content);
    EXPECT_EQ(replayer.chunk(), c.chunk) << c.content.dump();
    EXPECT_EQ(replayer.period(), c.period) << c.content.dump();
    EXPECT_EQ(replayer.loop(), c.loop) << c.content.dump();
  }

  JReplayerObj replayer;
  JStringProperty file("file", "x.bin");
  JIntegerProperty chunk("chunk", 100000, 1, 65536);
  JIntegerProperty loop("loop", 1, 0, 1);
  JIntegerProperty unknown("rate", 1, 0, 1);
  EXPECT_EQ(replayer.updateProperty(file), 1);
  EXPECT_EQ(replayer.updateProperty(chunk), 1);
  EXPECT_EQ(replayer.updateProperty(loop), 1);
  EXPECT_EQ(replayer.updateProperty(unknown), 0);
  JOutputStream out;
  replayer.writeContent(out);
  // Keys that were never set are saved too, with their defaults, and the refused "rate" leaves no
  // trace.
  EXPECT_EQ(out.text(), R"({"file":"x.bin","chunk":65536,"period":10,"loop":1,"timing":0})");
}

TEST(JReplayerObjTest, StartupsAndClosesThousandsOfTimesLeaveNoWorker) {
  TemporaryFolder folder;
  // One byte per millisecond, looping, keeps the worker busy without end, so each close has to
  // stop a live worker and cannot find one that finished by itself.
  ReplayerGraph graph({{"file", folder.write("f", patternBytes(64))}, {"chunk", 1}, {"period", 1}, {"loop", 1}});
  for (int round = 0; round < 1000; ++round) {
    graph.runtime.startup("r");
    graph.replayer->close();
    ASSERT_FALSE(graph.replayer->workerRunning()) << "round " << round;
  }
}

}  // namespace
