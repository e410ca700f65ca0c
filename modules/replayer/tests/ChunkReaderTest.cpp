/*
 * Writes small files to a temporary folder, reads them back through a ChunkReader, and checks how
 * they are cut into chunks, how looping wraps and which paths cannot be opened. Each test opens a
 * reader on a path and then calls next, where an empty string means there is nothing to give.
 */
#include "ChunkReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ReplayerTestFiles.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Continues from wherever the reader stands; calls past the end add a 0 each.
std::vector<std::size_t> chunkSizes(ChunkReader& reader, int size, bool loop, int count) {
  std::vector<std::size_t> sizes;
  for (int i = 0; i < count; ++i) sizes.push_back(reader.next(size, loop).size());
  return sizes;
}

TEST(ChunkReaderTest, CutsTheFileIntoChunksWithAShortLastOne) {
  TemporaryFolder folder;
  const std::string path = folder.write("data.bin", patternBytes(100));
  ChunkReader reader;
  ASSERT_TRUE(reader.open(path, nullptr));
  EXPECT_EQ(reader.next(47, false), patternBytes(100).substr(0, 47));
  // One chunk is already taken, so 100 - 47 = 53 bytes are left: 47, then 6, then nothing.
  EXPECT_THAT(chunkSizes(reader, 47, false, 3), ElementsAre(47, 6, 0));
  EXPECT_EQ(reader.delivered(), 100);
}

TEST(ChunkReaderTest, LoopingStartsAgainAfterTheEnd) {
  TemporaryFolder folder;
  const std::string path = folder.write("data.bin", "abcde");
  ChunkReader reader;
  ASSERT_TRUE(reader.open(path, nullptr));
  std::string played;
  // The short chunk "e" is not topped up with bytes from the start; the wrap waits for the
  // following call.
  for (int i = 0; i < 6; ++i) played += reader.next(2, true) + "|";
  EXPECT_EQ(played, "ab|cd|e|ab|cd|e|");
}

TEST(ChunkReaderTest, AnEmptyFileGivesNothingEvenWhenLooping) {
  TemporaryFolder folder;
  ChunkReader reader;
  ASSERT_TRUE(reader.open(folder.write("empty", ""), nullptr));
  // A reader that kept rewinding until it found a byte would never return here.
  EXPECT_EQ(reader.next(10, true), "");
}

TEST(ChunkReaderTest, AFileThatCannotBeOpenedSaysWhy) {
  TemporaryFolder folder;
  struct Case {
    std::string path;
    std::string reason;
  };
  std::vector<Case> cases = {
      {folder.path("missing.bin"), "No such file or directory"},
      {folder.path(""), "it is a folder"},
  };
#ifndef _WIN32
  cases.push_back({folder.pipe("fifo"), "it is not a regular file"});  // would wait for a writer
#endif
  for (const Case& c : cases) {
    ChunkReader reader;
    std::string error;
    EXPECT_FALSE(reader.open(c.path, &error));
    EXPECT_THAT(error, HasSubstr("cannot open '" + c.path + "'"));
    EXPECT_THAT(error, HasSubstr(c.reason));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.next(10, true), "");
  }
}

}  // namespace
