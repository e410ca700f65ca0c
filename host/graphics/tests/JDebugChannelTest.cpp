/*
 * Follows debug lines from JComponent::debug to where they end up, either a DebugCapture or a
 * file. Each line carries the name of the innermost JDebugScope on the calling thread, or an empty
 * name outside any scope, which the formatted line shows as the host. The output target is shared
 * by all threads while the scope belongs to one, so the thread tests check both sides. A test that
 * captures creates its DebugCapture before it writes the first line.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "JComponent.h"
#include "JDebugChannel.h"
#include "JDebugScope.h"
#include "JTestSupport.h"

namespace {

// The process id keeps test runs at the same time from writing to one file.
std::string temporaryPath(const char* stem) {
  return std::string(::testing::TempDir()) + stem + "-" + std::to_string(::getpid()) + ".log";
}

// A file that cannot be opened gives no lines, which the caller's size check then reports.
std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(JDebugChannelTest, FormatIsTimeModuleText) {
  const std::regex shape(R"(^\d\d:\d\d:\d\d\.\d\d\d \[tracker\] got enabled$)");
  // regex_match needs the whole string to fit, so format must return the line without a line break
  // at its end.
  EXPECT_TRUE(std::regex_match(JDebugChannel::format("tracker", "got enabled"), shape))
      << JDebugChannel::format("tracker", "got enabled");
  // Outside any module call the line is the host's own.
  const std::regex hostShape(R"(^\d\d:\d\d:\d\d\.\d\d\d \[host\] loading$)");
  EXPECT_TRUE(std::regex_match(JDebugChannel::format("", "loading"), hostShape));
}

TEST(JDebugChannelTest, CaptureTagsLinesWithTheModuleInScope) {
  jtest::DebugCapture capture;
  JComponent::debug("before");
  {
    JDebugScope outer("tracker");
    JComponent::debug("outer");
    {
      JDebugScope inner("client");
      JComponent::debug(std::string("inner"));
    }
    // The inner scope has ended here, so its end must have brought back "tracker" and not cleared
    // the name.
    JComponent::debug("outer again");
  }
  JComponent::debug("after");
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{"before", "outer", "inner", "outer again", "after"}));
  EXPECT_EQ(capture.modules(), (std::vector<std::string>{"", "tracker", "client", "tracker", ""}));
}

TEST(JDebugChannelTest, ScopeNamesTheModuleHoweverTheNameIsGiven) {
  // A scope over a string refers to it; one over a temporary or text keeps its own copy, so
  // the name stays right after the temporary is gone.
  jtest::DebugCapture capture;
  const std::string held = "held";
  {
    JDebugScope scope(held);
    JComponent::debug("a");
  }
  {
    JDebugScope scope(std::string("tem") + "porary");
    JComponent::debug("b");
  }
  {
    JDebugScope scope("text");
    JComponent::debug("c");
  }
  {
    // A null name is accepted and counts as no module.
    JDebugScope scope(static_cast<const char*>(nullptr));
    JComponent::debug("d");
  }
  EXPECT_EQ(capture.modules(), (std::vector<std::string>{"held", "temporary", "text", ""}));
  EXPECT_EQ(JDebugScope::currentModule(), "");
}

TEST(JDebugChannelTest, ScopeBelongsToItsOwnThread) {
  jtest::DebugCapture capture;
  JDebugScope scope("main-module");
  // The thread starts while the scope is open, yet must not inherit its name.
  std::thread other([] { JComponent::debug("from other"); });
  // Joining first makes sure the line has been recorded before the capture is read.
  other.join();
  ASSERT_EQ(capture.modules().size(), 1u);
  EXPECT_EQ(capture.modules()[0], "");
  EXPECT_EQ(JDebugScope::currentModule(), "main-module");
}

TEST(JDebugChannelTest, NullTextWritesAnEmptyLine) {
  jtest::DebugCapture capture;
  JComponent::debug(static_cast<const char*>(nullptr));
  EXPECT_EQ(capture.texts(), std::vector<std::string>{""});
}

TEST(JDebugChannelTest, FileGetsWholeLinesFromManyThreads) {
  const std::string path = temporaryPath("jhost-debug");
  // A file left under the same name could otherwise add to the line count.
  std::remove(path.c_str());
  ASSERT_TRUE(JDebugChannel::toFile(path));
  constexpr int kThreads = 6;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      JDebugScope scope("m" + std::to_string(t));
      for (int i = 0; i < kLines; ++i) {
        // The text holds a line break on purpose. The pattern below expects a blank in its place,
        // so one call stays one line in the file.
        JComponent::debug("line " + std::to_string(i) + " of thread " + std::to_string(t) +
                          "\nwith a break");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The channel leaves the file only after all writers are joined and before the file is read
  // back.
  JDebugChannel::toStderr();

  const std::vector<std::string> lines = readLines(path);
  // 6 threads times 300 calls make 1800 lines; a lost or split line changes the number.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  // The groups are the thread from the module tag, the line number, and the thread from the text.
  // One digit is enough for a thread because kThreads is 6.
  const std::regex shape(
      R"(^\d\d:\d\d:\d\d\.\d\d\d \[m(\d)\] line (\d+) of thread (\d) with a break$)");
  // Holds the line number expected next from each thread. Threads may mix in any way, but each
  // must count 0, 1, 2 and so on by itself.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int t = std::stoi(m[1]);
    // Tag and text must name the same thread, so a tag that slipped onto another thread's line is
    // found.
    ASSERT_EQ(m[1], m[3]) << line;
    EXPECT_EQ(std::stoi(m[2]), next[t]++) << "lines of one thread keep their order";
  }
  std::remove(path.c_str());
}

TEST(JDebugChannelTest, FileThatCannotBeOpenedKeepsTheChannelAsItWas) {
  jtest::DebugCapture capture;
  // The capture is already in place, so a failed switch must return false and leave it receiving
  // lines.
  EXPECT_FALSE(JDebugChannel::toFile("/nonexistent-folder/for/sure/debug.log"));
  JComponent::debug("still captured");
  EXPECT_TRUE(capture.contains("still captured"));
}

}  // namespace
