// The recorder: chunks recorded with their order and times and played back by the replayer as
// they came; a disk that falls behind leaves a gap that is counted, marked and reported; a file
// that cannot be made says so.
#include "JBytesData.h"
#include "JContentJson.h"
#include "JRecorderObj.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "JReplayerObj.h"
#include "Runtime.h"
#include "TemporaryFolder.h"
#include "JTestSupport.h"
#include "RecordingFormat.h"

using namespace jhost;

namespace {

using std::chrono::milliseconds;
using ::testing::SizeIs;

struct RecorderGraph {
  RecorderGraph(const std::string& file, int queue = JRecorderObj::defaultQueue) {
    auto made = std::make_unique<JRecorderObj>();
    JJsonDictionary dictionary(nlohmann::ordered_json{{"file", file}, {"queue", queue}});
    made->readContent(dictionary);
    recorder = static_cast<JRecorderObj*>(&runtime.add("rec", std::move(made)));
    source = static_cast<JTestSourceObj*>(&runtime.add("source", std::make_unique<JTestSourceObj>(std::vector<int>{JBytesData::id})));
    runtime.link("source.0", "rec.bytes");
  }
  void send(const std::string& bytes) {
    source->sendBytes(0, bytes);
    runtime.runPending();
  }
  std::vector<std::string> lines(const std::string& part) const { return debug.textsWith(part); }

  jtest::DebugCapture debug;
  Runtime runtime;
  JRecorderObj* recorder;
  JTestSourceObj* source;
};

// Reads until next gives something other than a record and hands that status back through ending.
// A file that cannot be opened gives no records and leaves ending untouched, so callers check the
// count as well.
std::vector<recording::Record> recordsOf(const std::string& path, recording::Reader::Status* ending = nullptr) {
  recording::Reader reader;
  std::vector<recording::Record> records;
  if (!reader.open(path, nullptr)) return records;
  recording::Record record;
  recording::Reader::Status status;
  while ((status = reader.next(&record)) == recording::Reader::Status::record) records.push_back(record);
  if (ending != nullptr) *ending = status;
  return records;
}

// 4 special chunks and 50 short ones, 54 in all: a zero byte with 0xff, line ends, and one of
// 4,000 bytes. The explicit length of 2 keeps the zero byte from ending the string.
std::vector<std::string> chunks() {
  std::vector<std::string> all = {std::string("\0\xff", 2), "01   1.00\r\n", std::string(4000, 'x'), "\r\n"};
  for (int i = 0; i < 50; ++i) all.push_back(std::to_string(i));
  return all;
}

TEST(JRecorderObj, ChunksAreRecordedInOrderWithRisingTimesAndPlayBackAsTheyCame) {
  jtest::TemporaryFolder folder("recorder");
  const std::string path = folder.path("session.jhrec");
  {
    RecorderGraph graph(path);
    graph.runtime.startup("rec");
    for (const std::string& chunk : chunks()) graph.send(chunk);
    graph.recorder->close();
    EXPECT_THAT(graph.lines("recorded 54 chunks to '" + path + "'"), SizeIs(1));
  }
  recording::Reader::Status ending;
  const auto records = recordsOf(path, &ending);
  EXPECT_EQ(ending, recording::Reader::Status::end);
  ASSERT_EQ(records.size(), chunks().size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].kind, recording::Kind::data);
    EXPECT_EQ(records[i].bytes, chunks()[i]) << i;
    if (i > 0) {
      EXPECT_GE(records[i].micros, records[i - 1].micros);
    }
  }

  // The replayer gives back the same chunks.
  Runtime runtime;
  auto replayer = std::make_unique<JReplayerObj>();
  JJsonDictionary settings(nlohmann::ordered_json{{"file", path}, {"timing", 1}});
  replayer->readContent(settings);
  auto* player = static_cast<JReplayerObj*>(&runtime.add("r", std::move(replayer)));
  auto* sink = static_cast<JTestSinkObj*>(&runtime.add("sink", std::make_unique<JTestSinkObj>(std::vector<int>{JBytesData::id})));
  runtime.link("r.data", "sink.0");
  jtest::DebugCapture debug;
  runtime.startup("r");
  ASSERT_TRUE(runtime.runUntil([&] { return sink->count() >= chunks().size(); }, milliseconds(10000)));
  EXPECT_EQ(sink->blocks(0), chunks());
  player->close();
}

// Oversized chunks force the losses, so the result does not depend on the speed of the disk:
// "before" and "after" together are 11 bytes and fit the bound of 4,096 even if neither has been
// written yet.
TEST(JRecorderObj, WhatDoesNotFitTheQueueIsAGapCountedMarkedAndReported) {
  jtest::TemporaryFolder folder("recorder");
  const std::string path = folder.path("gappy.jhrec");
  RecorderGraph graph(path, JRecorderObj::minQueue);
  graph.runtime.startup("rec");
  graph.send("before");
  // 4,097 bytes, one more than the whole bound.
  const std::string tooBig(JRecorderObj::minQueue + 1, 'b');  // never fits, however fast the disk
  graph.send(tooBig);
  graph.send(tooBig);
  graph.send("after");
  graph.send(tooBig);  // lost after the last chunk: marked at the end
  graph.recorder->close();
  // The total runs over both gaps: 3 times 4,097 is 12,291 bytes.
  EXPECT_EQ(graph.recorder->bytesLost(), 3 * tooBig.size());
  // The second oversized chunk joins the gap the first one opened; "after" closes it, so the third
  // opens another.
  EXPECT_THAT(graph.lines("the disk falls behind"), SizeIs(2)) << "one line per gap";
  EXPECT_THAT(graph.lines("bytes lost in gaps"), SizeIs(1));
  const auto records = recordsOf(path);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].bytes, "before");
  EXPECT_EQ(records[1].kind, recording::Kind::gap);
  // Two losses in a row make one mark of 8,194 bytes.
  EXPECT_EQ(records[1].length, 2 * tooBig.size());
  EXPECT_EQ(records[2].bytes, "after");
  EXPECT_EQ(records[3].kind, recording::Kind::gap);
  EXPECT_EQ(records[3].length, tooBig.size());
}

TEST(JRecorderObj, EverythingWrittenIsReadableWhileTheRecordingGoesOn) {
  // A crash keeps what the writer had flushed: read the file while it is still open.
  jtest::TemporaryFolder folder("recorder");
  const std::string path = folder.path("live.jhrec");
  RecorderGraph graph(path);
  graph.runtime.startup("rec");
  for (int i = 0; i < 10; ++i) graph.send("chunk " + std::to_string(i));
  // The recorder raises this count only after its flush, so at 10 the chunks can be read through a
  // second handle.
  ASSERT_TRUE(jtest::eventually([&] { return graph.recorder->chunksWritten() == 10; }));
  const auto records = recordsOf(path);
  ASSERT_EQ(records.size(), 10u);
  EXPECT_EQ(records.back().bytes, "chunk 9");
}

// The two cases fail at different points of startup: fopen fails in a folder that does not exist,
// and an empty path is turned away before it.
TEST(JRecorderObj, AFileThatCannotBeMadeGivesOneLineAndRecordsNothing) {
  jtest::TemporaryFolder folder("recorder");
  const struct {
    std::string file;
    std::string says;
  } cases[] = {{folder.path("no/such/folder/x.jhrec"), "cannot record to"}, {"", "no file to record to"}};
  for (const auto& c : cases) {
    RecorderGraph graph(c.file);
    graph.runtime.startup("rec");
    graph.send("lost");
    EXPECT_FALSE(graph.recorder->recording());
    EXPECT_THAT(graph.lines(c.says), SizeIs(1)) << c.file;
    // Counts all the captured lines, so the chunk sent after the failed start must not add one.
    EXPECT_THAT(graph.debug.texts(), SizeIs(1));
  }
}

}  // namespace
