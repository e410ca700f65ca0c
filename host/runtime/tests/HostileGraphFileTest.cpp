// Graph files that would hang or exhaust the program: they are refused, quickly and by name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "GraphFile.h"
#include "JTestSupport.h"
#include "TemporaryFolder.h"

using namespace jhost;

namespace {

std::string refusalOf(const std::string& path) {
  try {
    (void)GraphFile::readFile(path);
  } catch (const GraphFileError& e) {
    EXPECT_EQ(e.place(), "file");
    return e.reason();
  }
  return "read";
}

TEST(HostileGraphFile, ANamedPipeOrADeviceIsRefusedWithoutWaitingOrReading) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX named pipes and devices";
#else
  jtest::TemporaryFolder folder("hostile-graph");
  const std::string pipe = folder.path("graph.json");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // No writer ever opens the pipe: reading it would wait for ever.
  EXPECT_EQ(refusalOf(pipe), "is a FIFO (a named pipe), not a graph file: give the graph file itself");
  // An endless device would be read until memory runs out.
  EXPECT_EQ(refusalOf("/dev/zero"), "is a device, not a graph file: give the graph file itself");
  const std::vector<GraphFileError> problems = [&] {
    Runtime runtime;
    return GraphFile::check(pipe, runtime);
  }();
  ASSERT_EQ(problems.size(), 1u);
#endif
}

TEST(HostileGraphFile, AFileOverTheLimitIsRefusedWithItsSizeBeforeItIsRead) {
  jtest::TemporaryFolder folder("hostile-graph");
  // Sparse: its size is what counts, and it is never read.
  const std::string big = folder.write("big.json", "{");
  std::filesystem::resize_file(big, 80ull << 20);
  EXPECT_EQ(refusalOf(big), "the file is 80 MiB; graph files are at most 64 MiB");
  std::filesystem::resize_file(big, (64ull << 20) + 1);
  EXPECT_EQ(refusalOf(big), "the file is 65 MiB; graph files are at most 64 MiB");
}

TEST(HostileGraphFile, AFileAtTheLimitOrAMissingOneKeepsItsOwnAnswer) {
  jtest::TemporaryFolder folder("hostile-graph");
  const std::string exact = folder.write("exact.json", "{");
  std::filesystem::resize_file(exact, 64u << 20);
  EXPECT_EQ(GraphFile::readFile(exact).size(), 64u << 20);
  EXPECT_EQ(refusalOf(folder.path("absent.json")), "cannot be read: No such file or directory");
}

// A thousand modules with long names and two hundred links whose names are misspelt: every one
// is named with the module meant (the suggestions cost the length times a few slips per name).
TEST(HostileGraphFile, EveryMisspeltLinkOfALargeGraphIsNamedWithTheModuleMeant) {
  jtest::registerTestModules();
  const std::string stem = "a_rather_long_module_name_for_the_tracker_chain_in_the_lab_seen_from_the_left_"
                           "and_the_right_side_of_the_room_with_a_number_at_the_end_";
  const auto moduleName = [&](int i) { return stem + std::to_string(1000 + i); };
  std::string text = R"({"format": "jhost-graph", "version": 1, "modules": [)";
  for (int i = 0; i < 1000; ++i) {
    text += (i ? "," : "") + std::string(R"({"name": ")") + moduleName(i) + R"(", "class": "JTestSourceObj"})";
  }
  text += R"(], "links": [)";
  for (int i = 0; i < 200; ++i) {
    std::string misspelt = moduleName(i);
    std::swap(misspelt[3], misspelt[4]);
    text += (i ? "," : "") + std::string(R"({"from": ")") + misspelt + R"(.0", "to": ")" + moduleName(i + 1) + R"(.0"})";
  }
  text += "]}";
  Runtime runtime;
  const std::vector<GraphFileError> problems = GraphFile::checkText(text, "many.json", runtime);
  ASSERT_EQ(problems.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(problems[i].place(), "links[" + std::to_string(i) + "].from");
    ASSERT_NE(problems[i].reason().find("(did you mean '" + moduleName(i) + "'?)"), std::string::npos)
        << problems[i].reason();
  }
}

}  // namespace
