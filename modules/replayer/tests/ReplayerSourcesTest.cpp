// The replayer's other sources: a named pipe and a character device read as their bytes come,
// and a recording played at its recorded pace with its gap and a torn end reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "JBytesData.h"
#include "JContentJson.h"
#include "PseudoTerminal.h"
#include "JReplayerObj.h"
#include "Runtime.h"
#include "JTestSupport.h"
#include "RecordingFormat.h"
#include "ReplayerTestFiles.h"

using namespace jhost;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using ::testing::Contains;
using ::testing::HasSubstr;

// A replayer of one file linked to a sink, with further settings given as content. Unlike a
// regular file's worker, the one behind a pipe or device may be blocked in a read when a test
// ends.
struct Player {
  explicit Player(const std::string& file, nlohmann::ordered_json content = nlohmann::ordered_json::object()) {
    // Set last, so the path given here wins over a "file" in the content.
    content["file"] = file;
    auto made = std::make_unique<JReplayerObj>();
    JJsonDictionary dictionary(std::move(content));
    made->readContent(dictionary);
    replayer = static_cast<JReplayerObj*>(&runtime.add("r", std::move(made)));
    sink = static_cast<JTestSinkObj*>(&runtime.add("sink", std::make_unique<JTestSinkObj>(std::vector<int>{JBytesData::id})));
    runtime.link("r.data", "sink.0");
  }
  // Stops the worker while the runtime and the debug capture still exist. It also runs when a
  // failed ASSERT leaves the test early.
  ~Player() { replayer->close(); }
  std::string played() const {
    std::string bytes;
    for (const std::string& chunk : sink->blocks(0)) bytes += chunk;
    return bytes;
  }
  // Looks for a part of a line among all those captured, so a test need not know the full wording
  // or how many other lines came.
  bool debugHas(const std::string& part) const {
    for (const std::string& text : debug.texts()) {
      if (text.find(part) != std::string::npos) return true;
    }
    return false;
  }

  jtest::DebugCapture debug;
  Runtime runtime;
  JReplayerObj* replayer;
  JTestSinkObj* sink;
};

#ifndef _WIN32
// The chunk setting of 5 must have no effect on a pipe: cut that way, 300 bytes would make 60
// chunks, so fewer than 60 shows that they were passed on as read.
TEST(ReplayerSources, ANamedPipeIsReadAsItsBytesCome) {
  TemporaryFolder folder;
  const std::string fifo = folder.pipe("tracker.fifo");
  Player player(fifo, {{"chunk", 5}});
  player.runtime.startup("r");
  // Opening for writing waits until the replayer has the pipe open for reading.
  std::ofstream writer(fifo, std::ios::binary);
  const std::string first = patternBytes(300);
  writer.write(first.data(), static_cast<std::streamsize>(first.size()));
  writer.flush();
  // Waits for bytes and not for a number of chunks, because how many reads the bytes are spread
  // over is not fixed.
  ASSERT_TRUE(player.runtime.runUntil([&] { return player.played().size() >= first.size(); }, milliseconds(10000)));
  EXPECT_EQ(player.played(), first);
  EXPECT_LT(player.sink->count(), first.size() / 5) << "chunks as they come, not of the \"chunk\" setting";
  writer << "end";
  writer.close();  // the last writer goes: the end of the stream
  ASSERT_TRUE(player.runtime.runUntil([&] { return !player.replayer->workerRunning(); }, milliseconds(10000)));
  player.runtime.runPending();
  EXPECT_EQ(player.played(), first + "end");
  EXPECT_TRUE(player.debugHas("end of '" + fifo + "' after 303 bytes"));
}
#endif

TEST(ReplayerSources, ACharacterDeviceIsReadAsItsBytesComeAndCloseEndsTheWait) {
  if (!jtest::PseudoTerminal::supported()) GTEST_SKIP() << "no pseudo-terminals on this system";
  jtest::PseudoTerminal pty;
  // Declared after the terminal and so destroyed before it: the replayer lets go of the device
  // while that still exists.
  Player player(pty.slavePath());
  player.runtime.startup("r");
  const std::string bytes = patternBytes(1000);  // zero bytes, CR and LF pass raw
  ASSERT_TRUE(pty.write(bytes));
  ASSERT_TRUE(player.runtime.runUntil([&] { return player.played().size() >= bytes.size(); }, milliseconds(10000)));
  EXPECT_EQ(player.played(), bytes);
  // All bytes written have arrived and none follow, so the worker is waiting for the device. Only
  // the close is timed: it has to end that wait and not sit it out.
  const auto start = Clock::now();
  player.replayer->close();
  EXPECT_LT(Clock::now() - start, milliseconds(50)) << "close waited for the device";
  EXPECT_FALSE(player.replayer->workerRunning());
}

// Three chunks recorded at 0, 120 and 300 ms with a gap between the second and third.
std::string handMadeRecording() {
  using recording::Kind;
  // Times are in microseconds, so 120000 is 120 ms. The second chunk begins with a zero byte and
  // needs its length of 7 spelled out, since a plain literal would end at that byte. The gap
  // carries no bytes, only the count of 512 that were lost.
  return std::string(recording::magic) + recording::encode(Kind::data, 0, "first") +
         recording::encode(Kind::data, 120000, std::string("\0second", 7)) + recording::encode(Kind::gap, 200000, "", 512) +
         recording::encode(Kind::data, 300000, "third");
}

TEST(ReplayerSources, ARecordingPlaysAtItsRecordedPaceAndReportsItsGap) {
  TemporaryFolder folder;
  Player player(folder.write("session.jhrec", handMadeRecording()), {{"timing", 1}});
  std::vector<Clock::duration> arrivals;
  // Taken before startup, so a measured arrival can only come out later than the replayer's own
  // clock would have it, and the check against early chunks stays valid.
  const auto start = Clock::now();
  player.runtime.startup("r");
  ASSERT_TRUE(player.runtime.runUntil(
      [&] {
        // Notes at most one arrival per look. If two chunks came between looks, the second gets
        // its time on the next one, which can make it seem late but never early.
        if (player.sink->count() > arrivals.size()) arrivals.push_back(Clock::now() - start);
        return arrivals.size() >= 3;
      },
      milliseconds(10000)));
  EXPECT_EQ(player.sink->blocks(0), (std::vector<std::string>{"first", std::string("\0second", 7), "third"}));
  // Never early; late by no more than a loaded machine's scheduling.
  const milliseconds recorded[] = {milliseconds(0), milliseconds(120), milliseconds(300)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(arrivals[i], recorded[i]) << i;
    EXPECT_LT(arrivals[i], recorded[i] + milliseconds(100)) << i;
  }
  ASSERT_TRUE(player.runtime.runUntil([&] { return !player.replayer->workerRunning(); }, milliseconds(10000)));
  // The gap at 200000 microseconds shows up as a debug line only; the sink got three chunks, not
  // four.
  EXPECT_TRUE(player.debugHas("at 0.200 s: 512 bytes were not recorded there"));
}

TEST(ReplayerSources, ATornLastRecordIsReportedAndTheWholeOnesPlayed) {
  TemporaryFolder folder;
  std::string cut = handMadeRecording();
  cut.resize(cut.size() - 2);  // the recorder was killed while writing "third"
  Player player(folder.write("killed.jhrec", cut), {{"timing", 1}});
  player.runtime.startup("r");
  ASSERT_TRUE(player.runtime.runUntil([&] { return !player.replayer->workerRunning(); }, milliseconds(10000)));
  player.runtime.runPending();
  // The gap is one of the three whole records but sends nothing, so two chunks arrive.
  EXPECT_EQ(player.sink->blocks(0), (std::vector<std::string>{"first", std::string("\0second", 7)}));
  EXPECT_TRUE(player.debugHas("ends in a torn record after 3 whole ones"));
}

TEST(ReplayerSources, TimingOnAPlainFileSaysHowToPlayIt) {
  TemporaryFolder folder;
  const std::string path = folder.write("plain.bin", "01  1.00\r\n");
  Player player(path, {{"timing", 1}});
  // The file does not start as a recording does, and startup already finds that out: no worker is
  // started, and the line is there without the runtime having run.
  player.runtime.startup("r");
  EXPECT_FALSE(player.replayer->workerRunning());
  EXPECT_TRUE(player.debugHas("set \"timing\" to 0"));
}

}  // namespace
