// jhost check names what would go wrong in a run, before any module starts: a setting left out
// that has no useful default, a file a module will read that is not in the folder the run takes
// it from, ports a link names that the module has only with another setting (once for all such
// links), and the usual slips of hand-written JSON in words. Checked from another folder, as the
// graph's own folder is where its files are looked for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TemporaryCurrentFolder.h"
#include "TemporaryFolder.h"

namespace {

using ::testing::HasSubstr;

// Both arguments are spliced in as raw text, so the caller writes the commas between several
// modules or links; an empty links text gives an empty array. The result is a single line, which
// lets an expected position in it be counted in columns.
std::string graph(const std::string& modules, const std::string& links = "") {
  return R"({"format": "jhost-graph", "version": 1, "modules": [)" + modules + R"(], "links": [)" + links + "]}";
}

// One sensor, so this tracker has no port ending in "-2"; the case with six links relies on that.
const std::string kTracker1 = R"({"name": "tracker", "class": "JTrackerObj", "content": {"numberSensors": 1}})";
// Six integer inputs, int-0 to int-5, make int-6 the first one that is missing.
const std::string kPrinter6 = R"({"name": "records", "class": "JPrinterObj", "content": {"integers": 6, "blocks": 0}})";

struct Finding {
  const char* what;
  std::string text;          // the graph file
  // Cases that are not about the profile set this too, so that a missing profile cannot add a line
  // of its own to a tracker's findings.
  bool profile;              // a polhemus.profile beside it
  // Each entry is looked for right after "jhost: ", the graph's path and ": ", and may stop before
  // the end of the real line, as the one ending in "datablock, x," does. The word FOLDER stands
  // for the graph's folder, whose name is known only when the test runs.
  std::vector<std::string> lines;  // a part of each line on stderr, in order; none: ready to run
};

std::vector<Finding> findings() {
  std::vector<std::string> sensor2;
  std::string links;
  for (const char* tag : {"x-2", "y-2", "z-2", "azimuth-2", "elevation-2", "roll-2"}) {
    // All six links end at the same input, int-0, which exists, so only their "from" side is at
    // fault. The six faults are expected as one line under links[0].
    links += std::string(links.empty() ? "" : ", ") + R"({"from": "tracker.)" + tag + R"(", "to": "records.int-0"})";
  }
  // Positions in the JSON cases count from 1. The trailing comma is character 54 of its first
  // line; where a comma is missing, column 26 is the opening quote of "version", the item that
  // came too early; the file cut short has 52 characters, so its end is column 53.
  return {
      {"a socket client without a port",
       graph(R"({"name": "net", "class": "JNetClientObj", "content": {"address": "127.0.0.1", "N": 1}})"), true,
       {R"(modules[0].content: "port" is missing, and 'net' has no useful default: give the peer's port)"}},
      {"a socket client with its port", graph(R"({"name": "net", "class": "JNetClientObj", "content": {"port": 4700}})"),
       true, {}},
      {"a tracker whose profile is not beside the graph", graph(kTracker1), false,
       {"modules[0]: 'tracker' reads 'polhemus.profile' (its profile, the commands it sends to the tracker) when it "
        "starts, and there is none in FOLDER: without it it sends no commands"}},
      {"a tracker with its profile", graph(kTracker1), true, {}},
      {"a replayer whose file is not there",
       graph(R"({"name": "player", "class": "JReplayerObj", "content": {"file": "takes/monday.jhrec"}})"), true,
       {"modules[0]: 'player' reads 'takes/monday.jhrec' (the file it plays) when it starts, and there is none in "
        "FOLDER/takes"}},
      {"six links to the outputs of a second sensor", graph(kTracker1 + ", " + kPrinter6, links), true,
       {"links[0].from: 'tracker' has no outputs 'x-2', 'y-2', 'z-2', 'azimuth-2', 'elevation-2' and 'roll-2': they "
        "need \"numberSensors\": 2 or more; it is 1"}},
      {"a printer input that one more integer would add",
       graph(kTracker1 + ", " + kPrinter6, R"({"from": "tracker.x", "to": "records.int-6"})"), true,
       {"links[0].to: 'records' has no input 'int-6': it needs \"integers\": 7 or more; it is 6"}},
      {"a port no setting adds", graph(kTracker1 + ", " + kPrinter6, R"({"from": "tracker.speed", "to": "records.int-0"})"),
       true, {"links[0].from: 'tracker' has no output 'speed'; its outputs are command, datablock, x,"}},
      {"a trailing comma", R"({"format": "jhost-graph", "version": 1, "modules": [],
}
)", true, {"line 1, column 54: not JSON: a trailing comma: JSON takes no ',' after the last item before '}'; remove it"}},
      {"a missing comma", R"({"format": "jhost-graph" "version": 1, "modules": []})", true,
       {"line 1, column 26: not JSON: a comma is missing: put ',' between two items"}},
      {"single quotes", R"({'format': 'jhost-graph'})", true, {"line 1, column 2: not JSON: JSON takes texts and keys in double quotes"}},
      {"a file cut short", R"({"format": "jhost-graph", "version": 1, "modules": [)", true,
       {"line 1, column 53: not JSON: the file ends before the JSON does"}},
      {"an empty file", "\n", true, {"file: the file is empty: a graph file is a JSON object"}},
      {"a misspelt top-level key", R"({"format": "jhost-graph", "version": 1, "modules": [], "linsk": []})", true,
       {"linsk: unknown key (did you mean 'links'?); the keys here are format, version, modules, links"}},
  };
}

// Text after the last newline is dropped: "a\nb" gives only "a". A message that is not ended by a
// newline therefore shows up as a wrong number of lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty, as an empty one is found at
// every position and the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

class CheckFindings : public ::testing::TestWithParam<Finding> {};

TEST_P(CheckFindings, NamesWhatARunWouldTripOnOnceAndWhereItLooked) {
  const Finding& finding = GetParam();
  jtest::TemporaryFolder graphFolder("check-graph");
  const std::string path = graphFolder.write("g.json", finding.text);
  if (finding.profile) graphFolder.write("polhemus.profile", "C\r\nc\r\nP\r\n");
  jtest::TemporaryCurrentFolder elsewhere("check-cwd");

  const jtest::ProgramResult result =
      jtest::runProgram(JHOST_PROGRAM, {"check", path, "--plugins", JHOST_PLUGIN_FOLDER}, std::chrono::seconds(20));
  // A ready graph must leave stderr empty as well as exit with 0, so a stray warning fails these
  // cases.
  if (finding.lines.empty()) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_THAT(result.out, HasSubstr("ready to run"));
    return;
  }
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  const std::vector<std::string> lines = linesOf(result.err);
  // An assertion that ends the test, because the loop below indexes finding.lines with the
  // positions of lines.
  ASSERT_EQ(lines.size(), finding.lines.size()) << result.err;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string expected = "jhost: " + path + ": " + finding.lines[i];
    // Folders in the system's own separators, as the messages give them.
    replaceAll(expected, "FOLDER/takes", (graphFolder.folder() / "takes").string());
    // Comes after the longer "FOLDER/takes": done first, it would consume the FOLDER in that text
    // and leave "/takes" with a forward slash, which differs from the message where the system's
    // separator is another one.
    replaceAll(expected, "FOLDER", graphFolder.folder().string());
    EXPECT_THAT(lines[i], HasSubstr(expected));
  }
}

// GoogleTest finds this overload by the argument's type and shows the case's description; without
// it a failure would print the struct as raw bytes.
void PrintTo(const Finding& finding, std::ostream* os) { *os << finding.what; }

// ValuesIn copies the cases into its own container, so the vector that findings() returns need not
// outlive this line.
INSTANTIATE_TEST_SUITE_P(Cases, CheckFindings, ::testing::ValuesIn(findings()));

}  // namespace
