// jhost render as a user runs it: the demo graph drawn to both formats, and clear refusals.
// A build without cairo has the command only to say so; these cases are then skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TemporaryFolder.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kDemo = std::string(JHOST_SOURCE_DIR) + "/examples/demo.json";

jtest::ProgramResult render(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"render"};
  all.insert(all.end(), args.begin(), args.end());
  all.insert(all.end(), {"--plugins", JHOST_PLUGIN_FOLDER});
  return jtest::runProgram(JHOST_PROGRAM, all, std::chrono::seconds(20));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class RenderProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const jtest::ProgramResult probe = render({kDemo, "-o", folder_.path("probe.png")});
    if (probe.err.find("built without cairo") != std::string::npos) {
      GTEST_SKIP() << "this build has no cairo: " << probe.err;
    }
  }
  jtest::TemporaryFolder folder_{"jhost-render"};
};

TEST_F(RenderProgramTest, DrawsTheDemoInBothFormats) {
  const std::string png = folder_.path("demo.png");
  const jtest::ProgramResult drawn = render({kDemo, "-o", png, "--scale", "2"});
  ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
  EXPECT_THAT(drawn.err, HasSubstr("jhost: drew " + png + " ("));
  const std::string bytes = readFile(png);
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // The width and height of the IHDR chunk, big-endian: twice the size at scale 1, less the
  // margins that do not grow.
  auto word = [&](std::size_t at) {
    return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
           (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
  };
  EXPECT_GT(word(16), 1000);
  EXPECT_GT(word(20), 500);

  const std::string svg = folder_.path("demo.svg");
  const jtest::ProgramResult drawnSvg = render({kDemo, "-o", svg});
  ASSERT_EQ(drawnSvg.exitCode, 0) << drawnSvg.err;
  EXPECT_THAT(readFile(svg), HasSubstr("<svg"));
}

TEST_F(RenderProgramTest, RefusesWithOneLineThatNamesTheFix) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{kDemo, "-o", folder_.path("demo.gif")}, "name it FILE.png or FILE.svg"},
      {{kDemo, "-o", folder_.path("no/such/folder/demo.png")}, "no folder"},
      {{folder_.path("missing.json"), "-o", folder_.path("x.png")}, "missing.json"},
      {{kDemo, "-o", folder_.path("x.png"), "--scale", "0"}, "--scale"},
  };
  for (const Case& c : cases) {
    const jtest::ProgramResult refused = render(c.args);
    EXPECT_NE(refused.exitCode, 0) << c.says;
    // Modules may write to the debug channel first; the reason is the last line.
    const std::string text = refused.err.substr(0, refused.err.size() - 1);
    const std::string last = text.substr(text.rfind('\n') + 1);
    EXPECT_THAT(last, StartsWith("jhost: ")) << refused.err;
    EXPECT_THAT(last, HasSubstr(c.says)) << refused.err;
  }
}

}  // namespace
