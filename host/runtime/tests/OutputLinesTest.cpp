// What a run prints, handed to the editor line by line while it still reaches standard output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "JTestSupport.h"
#include "OutputLines.h"

using namespace jhost;

namespace {

using ::testing::ElementsAre;

TEST(OutputLines, HandsOverEveryLineWrittenToStandardOutputAndCutsOverlongOnes) {
  std::mutex mutex;
  std::vector<std::string> lines;
  {
    OutputLines tap([&](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line.size() > 20 ? line.substr(0, 5) + "..." + std::to_string(line.size()) : line);
    });
    if (!tap.tapping()) GTEST_SKIP() << "standard output cannot be tapped here";
    std::printf("first line\n");
    std::fflush(stdout);
    std::fwrite("two\r\nthr", 1, 8, stdout);
    std::fwrite("ee\n", 1, 3, stdout);
    std::printf("%s\n", std::string(OutputLines::kLongestLine + 100, 'x').c_str());
    std::printf("no end");
  }
  EXPECT_THAT(lines, ElementsAre("first line", "two", "three", "xxxxx..." + std::to_string(OutputLines::kLongestLine),
                                 "no end"));
}

// Another holder of the tapped descriptor (a thread polling descriptor 1, a child that inherited
// it) keeps the pipe's write end open: the tap must still end, with what was written before.
TEST(OutputLines, EndsWhileSomethingElseStillHoldsTheTappedOutput) {
  std::vector<std::string> lines;
  int held = -1;
  {
    OutputLines tap([&](const std::string& line) { lines.push_back(line); });
    if (!tap.tapping()) GTEST_SKIP() << "standard output cannot be tapped here";
    held = ::dup(1);
    ASSERT_GE(held, 0);
    std::printf("before the end\n");
  }
  ::close(held);
  EXPECT_THAT(lines, ElementsAre("before the end"));
}

}  // namespace
