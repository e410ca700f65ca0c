// The built jhost program run as a child process: its exit codes, its one-line reasons and its
// stop on a signal. Every wait is bounded; a child that outlives its deadline is killed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "TemporaryFolder.h"
#include "JTestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using TemporaryFiles = jtest::TemporaryFolder;

// Applied to each wait on its own, not to a whole test: a test that starts three children may take
// up to three times as long.
constexpr auto kDeadline = std::chrono::seconds(20);

jtest::ProgramResult runJhost(const std::vector<std::string>& args) {
  return jtest::runProgram(JHOST_PROGRAM, args, kDeadline);
}

// The whole text matches an ECMAScript pattern. GoogleTest's own regex matchers take only its simple
// syntax on Windows (no classes, groups or alternatives), so patterns go through std::regex.
MATCHER_P(MatchesWhole, pattern, "matches " + ::testing::PrintToString(pattern)) {
  // The pattern has to cover the final newline too. In this syntax '.' does not match a newline,
  // so ".*" at the front of a pattern cannot swallow extra lines and the text is held to one line.
  return std::regex_match(std::string(arg), std::regex(pattern));
}

// A part of the text matches an ECMAScript pattern.
MATCHER_P(HasMatch, pattern, "has a part that matches " + ::testing::PrintToString(pattern)) {
  return std::regex_search(std::string(arg), std::regex(pattern));
}

// The plug-in folder, the source folder and the program's path are macros that must be defined
// when this test is compiled.
const std::string kPlugins = JHOST_PLUGIN_FOLDER;
// A graph with 3 modules and 3 links that runs without files of its own beside it, so the tests
// use it wherever the graph itself is not the point. The save and stop tests expect those counts,
// so a change to the example shows up there.
const std::string kHelpers = std::string(JHOST_SOURCE_DIR) + "/examples/helpers.json";

// Keeps a last line that has no newline: "a\nb" gives "a" and "b", and "a\n" gives just "a". Empty
// text gives no lines, while a blank line in the middle is kept as an empty string.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    found.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return found;
}

struct BadStart {
  const char* what;
  // A function rather than a ready list, because the paths depend on the temporary folder, which
  // exists only once the test runs.
  std::function<std::vector<std::string>(const TemporaryFiles&)> args;
  // The matching part must not hold the temporary folder's path, which the table cannot know.
  const char* reason;  // a part of the one line on stderr
  int exitCode;        // 1 a run that failed, 2 a usage error
};

// Status 1 goes with a command line that was understood but whose graph or debug file failed;
// status 2 goes with the command line itself, which includes a plug-in folder that does not exist.
const BadStart kBadStarts[] = {
    {"no such graph file", [](const TemporaryFiles& f) { return std::vector<std::string>{"run", f.path("none.json")}; },
     "none.json", 1},
    {"a graph that is not JSON",
     [](const TemporaryFiles& f) { return std::vector<std::string>{"run", f.write("bad.json", "{\"format\": ")}; },
     "bad.json", 1},
    {"an unknown class",
     [](const TemporaryFiles& f) {
       // write() creates the file in the test's folder and gives its path, so the graph is on disk
       // before the child starts.
       return std::vector<std::string>{
           "run", f.write("unknown.json", R"({"format": "jhost-graph", "version": 1,
             "modules": [{"name": "x", "class": "JNoSuchObj", "position": [0, 0], "content": {}}],
             "links": []})")};
     },
     "unknown class 'JNoSuchObj'", 1},
    {"a link to a port that does not exist",
     [](const TemporaryFiles& f) {
       return std::vector<std::string>{
           "run", f.write("port.json", R"({"format": "jhost-graph", "version": 1,
             "modules": [{"name": "t", "class": "JTimerObj", "position": [0, 0], "content": {}},
                         {"name": "p", "class": "JPrinterObj", "position": [0, 0], "content": {}}],
             "links": [{"from": "t.tick", "to": "p.int-9"}]})")};
     },
     "int-9", 1},
    {"a replayer whose file is not there",
     [](const TemporaryFiles& f) {
       // The relative name is looked for in the graph's own folder, which holds nothing but
       // replay.json. The expected reason stops just before that folder's name.
       return std::vector<std::string>{
           "run", f.write("replay.json", R"({"format": "jhost-graph", "version": 1,
             "modules": [{"name": "player", "class": "JReplayerObj", "content": {"file": "gone.jhrec"}}]})")};
     },
     "'player' reads 'gone.jhrec' (the file it plays) when it starts, and there is none in ", 1},
    {"a debug file that cannot be opened",
     [](const TemporaryFiles& f) {
       // Opening a file for writing does not create missing parent folders, so this fails whatever
       // rights the user running the test has.
       return std::vector<std::string>{"run", kHelpers, "--debug", f.path("no/such/folder/debug.log")};
     },
     "cannot open debug file", 1},
    {"a plug-in folder that does not exist",
     [](const TemporaryFiles& f) { return std::vector<std::string>{"run", kHelpers, "--plugins", f.path("none")}; },
     "none", 2},
    {"a time that is not positive",
     [](const TemporaryFiles&) { return std::vector<std::string>{"run", kHelpers, "--for", "-1"}; }, "--for", 2},
    // A run for NaN seconds never ended: no deadline compares as reached.
    {"a time that is not a number",
     [](const TemporaryFiles&) { return std::vector<std::string>{"run", kHelpers, "--for", "nan"}; },
     "--for: 'nan' is not a finite number of seconds above zero", 2},
    {"a time in letters",
     [](const TemporaryFiles&) { return std::vector<std::string>{"run", kHelpers, "--for", "abc"}; },
     "--for: 'abc' is not a finite number of seconds above zero (give one such as 2.5)", 2},
    {"a misspelt command", [](const TemporaryFiles&) { return std::vector<std::string>{"rn", kHelpers}; },
     "unknown command 'rn' (did you mean 'run'?)", 2},
    {"a misspelt option",
     [](const TemporaryFiles&) { return std::vector<std::string>{"run", "--fr", "2", kHelpers}; },
     "unknown option '--fr' for run (did you mean '--for'?)", 2},
    {"a misspelt option before the command", [](const TemporaryFiles&) { return std::vector<std::string>{"--verison"}; },
     "unknown option '--verison' (did you mean '--version'?)", 2},
    {"an argument too many",
     [](const TemporaryFiles&) { return std::vector<std::string>{"run", kHelpers, "more.json"}; },
     "unexpected argument 'more.json' for run", 2},
};

// Gives GoogleTest the case's description to show, as the struct holds a std::function that has no
// printable form.
void PrintTo(const BadStart& c, std::ostream* os) { *os << c.what; }

class JhostBadStart : public ::testing::TestWithParam<BadStart> {};

TEST_P(JhostBadStart, ExitsNonZeroWithAOneLineReason) {
  TemporaryFiles files;
  std::vector<std::string> args = GetParam().args(files);
  if (!args.empty()) {
    // Added at the end for every case. The case with a missing plug-in folder then has the option
    // twice, and the good folder given second must not hide the bad one.
    args.push_back("--plugins");
    args.push_back(kPlugins);
  }
  const jtest::ProgramResult outcome = runJhost(args);
  EXPECT_EQ(outcome.exitCode, GetParam().exitCode);
  const std::vector<std::string> errLines = lines(outcome.err);
  // Ends the test unless there is exactly one line, since errLines[0] below must exist.
  ASSERT_EQ(errLines.size(), 1u) << outcome.err;
  EXPECT_THAT(errLines[0], StartsWith("jhost: "));
  EXPECT_THAT(errLines[0], HasSubstr(GetParam().reason));
  // Reasons belong on stderr only, so that a script reading stdout never takes one for a result.
  EXPECT_EQ(outcome.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, JhostBadStart, ::testing::ValuesIn(kBadStarts));

TEST(JhostProgramTest, NoArgumentsPrintTheUsageAsAUsageError) {
  // Deliberately without --plugins: a single option would already make this something other than a
  // bare start.
  const jtest::ProgramResult outcome = runJhost({});
  EXPECT_EQ(outcome.exitCode, 2);
  // The same kind of help text that --help prints to stdout goes to stderr here, because nobody
  // asked for it.
  EXPECT_THAT(outcome.err, StartsWith("jhost: runs graphs of data-flow modules\nUsage: jhost [OPTIONS] SUBCOMMAND\n"));
  EXPECT_THAT(outcome.err, HasSubstr("\n  run "));
  EXPECT_EQ(outcome.out, "");
}

TEST(JhostProgramTest, VersionAndTheExitStatusesAreTold) {
  const jtest::ProgramResult version = runJhost({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // Two or three numbers are accepted, such as 1.2 or 1.2.3, so a new release does not need a
  // change here.
  EXPECT_THAT(version.out, MatchesWhole("jhost [0-9]+\\.[0-9]+(\\.[0-9]+)?\n"));
  // The first element spells out its type because the loop's element type is deduced from it; with
  // bare braces for both, nothing could be deduced and the loop would not compile.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"run", "--help"}}) {
    const jtest::ProgramResult help = runJhost(args);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("Exit status: 0 success, 1 a run, check or listing that failed, 2 a usage error."))
        << args.front();
  }
}

TEST(JhostProgramTest, EveryExampleGraphChecksClean) {
  std::vector<std::string> examples;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(JHOST_SOURCE_DIR) + "/examples")) {
    if (entry.path().extension() == ".json") examples.push_back(entry.path().string());
  }
  // An empty list would let the loop below pass without checking a graph.
  ASSERT_FALSE(examples.empty());
  // A build may leave a module out where its library is missing (OSC on Windows): an example that
  // needs a class this build does not register is left out, and said so.
  const jtest::ProgramResult listing = runJhost({"classes", "--plugins", kPlugins});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  std::set<std::string> registered;
  for (const std::string& line : lines(listing.out)) {
    // Class names start in the first column, and their ports, settings and properties are
    // indented, so a line that does not begin with a space is a class name.
    if (!line.empty() && line[0] != ' ') registered.insert(line);
  }
  // Guards the parsing above: if the listing's layout changed and no names were found, the
  // examples would be left out as needing missing classes instead of being checked.
  ASSERT_TRUE(registered.count("JTimerObj")) << listing.out;
  std::size_t checked = 0;
  for (const std::string& example : examples) {
    std::ifstream file(example);
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value and the
    // assertion below can name the file.
    const nlohmann::json graph = nlohmann::json::parse(file, nullptr, false);
    ASSERT_FALSE(graph.is_discarded()) << example << " is not JSON";
    std::string missing;
    // A graph without "modules" gives an empty array here and so has no missing classes; it still
    // goes on to jhost check.
    for (const nlohmann::json& module : graph.value("modules", nlohmann::json::array())) {
      const std::string cls = module.value("class", "");
      if (!registered.count(cls)) missing += (missing.empty() ? "" : ", ") + cls;
    }
    if (!missing.empty()) {
      std::cout << "left out " << example << ": this build has no " << missing << std::endl;
      continue;
    }
    ++checked;
    const jtest::ProgramResult outcome = runJhost({"check", example, "--plugins", kPlugins});
    EXPECT_EQ(outcome.exitCode, 0) << example << "\n" << outcome.err;
    EXPECT_THAT(outcome.out, MatchesWhole(".*: [0-9]+ modules, [0-9]+ links, ready to run\n")) << example;
    EXPECT_EQ(outcome.err, "") << example;
  }
  // Leaving examples out is allowed, leaving all of them out is not.
  EXPECT_GT(checked, 0u) << "no example graph could be checked with this build's classes";
}

TEST(JhostProgramTest, CheckGivesOneLinePerProblemWithTheKeyMeant) {
  TemporaryFiles files;
  // The stumbles of a first graph: a key misspelt, a count written as a decimal number.
  const std::string graph = files.write("typos.json", R"({"format": "jhost-graph", "version": 1,
    "modules": [{"name": "sim", "class": "JSimTrackerObj", "content": {"station": 2}},
                {"name": "tracker", "class": "JTrackerObj", "content": {"numberSensors": 4.0}},
                {"name": "show", "class": "JPrinterObj", "content": {"integers": 2}},
                {"name": "clock", "class": "JTimerObj"}],
    "links": [{"from": "tracker.x-2", "to": "show.int-0"}, {"from": "clock.tik", "to": "show.int-1"}]})");
  const jtest::ProgramResult outcome = runJhost({"check", graph, "--plugins", kPlugins});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.out, "");
  const std::vector<std::string> errLines = lines(outcome.err);
  // The graph has four stumbles but three lines are due, which shows that the check goes on after
  // a refused module. Findings on modules come first, in file order, then those on links.
  ASSERT_EQ(errLines.size(), 3u) << outcome.err;
  EXPECT_EQ(errLines[0], "jhost: " + graph +
                             ": modules[0].content.station: unknown key for JSimTrackerObj (did you mean 'stations'?); "
                             "its keys are stations, rate, chunk, seed");
  // In JSON 4.0 is a decimal number even though its value is whole, so it is refused rather than
  // converted, and it is quoted as it was written.
  EXPECT_EQ(errLines[1], "jhost: " + graph + ": modules[1].content.numberSensors: must be an integer, not 4.0");
  // The link from the refused tracker is not blamed; the misspelt port is.
  EXPECT_EQ(errLines[2], "jhost: " + graph + ": links[1].from: 'clock' has no output 'tik' (did you mean 'tick'?); its outputs are tick");
}

TEST(JhostProgramTest, ASettingOutOfRangeWarnsOnceAndStillRuns) {
  TemporaryFiles files;
  const std::string graph = files.write("range.json", R"({"format": "jhost-graph", "version": 1,
    "modules": [{"name": "tracker", "class": "JTrackerObj", "content": {"numberSensors": 9}}], "links": []})");
  // Without this file the check would also report the tracker's missing profile and exit with 1,
  // which would hide what is tested here.
  files.write("polhemus.profile", "C\r\nc\r\nP\r\n");
  const jtest::ProgramResult outcome = runJhost({"check", graph, "--plugins", kPlugins});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  // The whole of stderr is compared, so a second warning for the same setting would fail. The
  // range is 1 to 4, and 9 falls back to 1 rather than to the nearer end, 4.
  EXPECT_EQ(outcome.err, "jhost: warning: " + graph + ": modules[0].content.numberSensors: 9 is out of range, 1 used\n");
}

TEST(JhostProgramTest, SaveWritesTheGraphBackAsItsModulesSaveThemselves) {
  TemporaryFiles files;
  // The graph passes through three saves: helpers.json to first, first to second, and second to
  // stdout. Each one loads what the one before it wrote.
  const std::string first = files.path("first.json"), second = files.path("second.json");
  const jtest::ProgramResult saved = runJhost({"save", kHelpers, "-o", first, "--plugins", kPlugins});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  EXPECT_EQ(saved.out, first + ": 3 modules, 3 links written\n");
  ASSERT_EQ(runJhost({"save", first, "-o", second, "--plugins", kPlugins}).exitCode, 0);
  // The output name "-" sends the graph to stdout. The line about modules written must not appear
  // there, as it would mix with the JSON.
  const jtest::ProgramResult printed = runJhost({"save", second, "-o", "-", "--plugins", kPlugins});
  EXPECT_EQ(printed.exitCode, 0);
  std::ifstream in(first);
  // The extra parentheses around the first argument are needed: without them the line would
  // declare a function instead of a string.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Shows that the settings were written too, so that two equally empty graphs could not pass the
  // comparison below.
  EXPECT_THAT(text, HasSubstr("\"period\": 200"));
  EXPECT_EQ(printed.out, text) << "a saved graph saves the same again";

  // The output path is fine and already holds a file, so only the missing input can be the reason
  // for the refusal.
  const jtest::ProgramResult refused = runJhost({"save", files.path("none.json"), "-o", second, "--plugins", kPlugins});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("none.json: file: cannot be read"));
}

TEST(JhostProgramTest, OneClassIsListedWithThePortsItsSettingsGive) {
  const jtest::ProgramResult four = runJhost({"classes", "JTrackerObj", "--set", "numberSensors=4", "--plugins", kPlugins});
  EXPECT_EQ(four.exitCode, 0) << four.err;
  EXPECT_THAT(four.out, StartsWith("JTrackerObj\n"));
  // Outputs 0 and 1 are command and datablock, then each sensor adds six: x, y, z, azimuth,
  // elevation and roll. Sensor n starts at 2 + 6 * (n - 1), so sensor 4 has outputs 20 to 25, from
  // x-4 to roll-4. The first sensor's tags carry no number.
  EXPECT_THAT(four.out, HasSubstr("  out  20  x-4 "));
  EXPECT_THAT(four.out, HasSubstr("  out  25  roll-4 "));
  // The default stays 1 although this module was given 4: the settings describe the class, the
  // ports describe the module as set.
  EXPECT_THAT(four.out, HasSubstr("  setting   numberSensors  integer  default 1  (1 to 4)\n"));
  EXPECT_THAT(four.out, Not(HasSubstr("JTimerObj")));
  EXPECT_EQ(four.err, "");

  const jtest::ProgramResult one = runJhost({"classes", "JTrackerObj", "--plugins", kPlugins});
  // With one sensor the outputs are 0 to 7, so roll is the last one and the number column is a
  // single digit wide.
  EXPECT_THAT(one.out, HasSubstr("  out  7  roll "));
  EXPECT_THAT(one.out, Not(HasSubstr("x-2")));
}

struct ClassesRefusal {
  std::vector<std::string> args;
  int exitCode;
  // The complete text expected on stderr, without its final newline.
  const char* line;
};

TEST(JhostProgramTest, ClassesRefusesWhatAGraphFileWouldWithTheNameMeant) {
  // An unknown class exits with 1, as a listing that failed, while a bad --set is a usage error
  // and exits with 2. The case with 0 is a warning only, and the listing still goes ahead.
  const ClassesRefusal cases[] = {
      {{"classes", "JTrackerOb"}, 1, "jhost: unknown class 'JTrackerOb' (did you mean 'JTrackerObj'?); jhost classes lists them all"},
      {{"classes", "JTrackerObj", "--set", "numberSensor=4"}, 2,
       "jhost: --set numberSensor: unknown key for JTrackerObj (did you mean 'numberSensors'?); its keys are numberSensors"},
      {{"classes", "JTrackerObj", "--set", "numberSensors=four"}, 2, "jhost: --set numberSensors: 'four' is not an integer"},
      {{"classes", "JTrackerObj", "--set", "numberSensors"}, 2, "jhost: --set 'numberSensors' is not KEY=VALUE"},
      {{"classes", "--set", "numberSensors=2"}, 2, "jhost: --set needs a class: jhost classes NAME --set KEY=VALUE"},
      // Brought into range as a graph file's value is, and said so.
      {{"classes", "JTrackerObj", "--set", "numberSensors=9"}, 0, "jhost: warning: --set numberSensors: 9 is out of range, 1 used"},
  };
  for (const ClassesRefusal& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--plugins", kPlugins});
    const jtest::ProgramResult outcome = runJhost(args);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.line;
    // Comparing the whole text also proves that nothing is said beyond this one line.
    EXPECT_EQ(outcome.err, std::string(c.line) + "\n");
  }
}

// The test runs in the build tree, never beside the example graphs.
TEST(JhostProgramTest, TheProfileBesideTheGraphIsFoundWhereverJhostStarts) {
  const std::string graph = std::string(JHOST_SOURCE_DIR) + "/examples/tracker.json";
  const jtest::ProgramResult beside = runJhost({"run", graph, "--for", "0.3", "--plugins", kPlugins});
  EXPECT_EQ(beside.exitCode, 0) << beside.err;
  // The first line of the profile as the tracker read it. Without --debug the modules' debug
  // messages arrive on stderr, which is why they can be looked for here.
  EXPECT_THAT(beside.err, HasSubstr("[tracker] s1: 'C'\n"));
  EXPECT_THAT(beside.err, Not(HasSubstr("cannot open")));

  // An empty folder handed to --cwd, which takes the place of the graph's folder when files are
  // looked for.
  TemporaryFiles elsewhere;
  const jtest::ProgramResult moved =
      runJhost({"run", graph, "--for", "0.3", "--cwd", elsewhere.path(""), "--plugins", kPlugins});
  // A missing profile does not stop the run, so the status stays 0; a replayer whose file is
  // missing is refused with 1 before the run, as the table of bad starts shows.
  EXPECT_EQ(moved.exitCode, 0) << moved.err;
  // The tracker still goes through its three profile lines, each shown as '(null)' because none
  // was read.
  EXPECT_THAT(moved.err, HasSubstr("[tracker] s1: '(null)'\n"));
  // Where it looked and why, after the three lines of the profile.
  EXPECT_THAT(moved.err, HasMatch("s3: '\\(null\\)'\n[0-9:.]+ \\[tracker\\] cannot open 'polhemus.profile' in "
                                  ".+: No such file or directory\n"));
}

TEST(JhostProgramTest, ARelativePathInAGraphIsTakenFromTheGraphFilesFolder) {
  TemporaryFiles files;
  // Five bytes, the same as the "chunk" in the graph below, so the text can be looked for in the
  // output in one piece.
  files.write("recording.bin", "hello");
  const std::string graph = files.write("replay.json", R"({"format": "jhost-graph", "version": 1,
    "modules": [{"name": "player", "class": "JReplayerObj", "content": {"file": "recording.bin", "chunk": 5}},
                {"name": "show", "class": "JPrinterObj", "content": {"integers": 0, "blocks": 1}}],
    "links": [{"from": "player.data", "to": "show.bytes-0"}]})");
  // The graph is given by its full path while the child starts in another folder, so
  // "recording.bin" is found only if it is taken relative to the graph.
  const jtest::ProgramResult outcome = runJhost({"run", graph, "--for", "1", "--plugins", kPlugins});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("hello"));
  EXPECT_THAT(outcome.err, Not(HasSubstr("cannot open")));
}

TEST(JhostProgramTest, AStopRequestEndsARunWithoutATimeLimitCleanly) {
  // SIGTERM on POSIX, Ctrl-Break on Windows: both are the request to end.
#ifdef _WIN32
  // Ctrl-Break goes only to a process of the sender's console, and a test run by ctest under
  // wine has none (GenerateConsoleCtrlEvent fails there).
  GTEST_SKIP() << "no console to send Ctrl-Break through";
#endif
  // Started directly and not through runJhost, which returns only after the child has ended; this
  // test has to act while it runs. No --for is given, so the stop request is what ends the run.
  jtest::ChildProcess jhost(JHOST_PROGRAM, {"run", kHelpers, "--plugins", kPlugins});
  ASSERT_TRUE(jhost.started()) << jhost.startError();
  // Waits until the printer has shown a value, which proves that the modules are running. A
  // SIGTERM that came before main has blocked the signals would kill the process by default
  // instead of ending the run cleanly.
  const bool running = jtest::eventually([&] { return jhost.out().find("show int-0 1\n") != std::string::npos; },
                                         std::chrono::milliseconds(kDeadline));
  ASSERT_TRUE(running) << jhost.out() << jhost.err();
  ASSERT_TRUE(jhost.requestStop());
  // A requested stop counts as success: a process killed by the signal would not exit with 0.
  EXPECT_EQ(jhost.wait(kDeadline), 0) << jhost.err();
  // Must match all of stderr, so the summary is the only thing written there, and it names the
  // signal as the reason for the end.
  EXPECT_THAT(jhost.err(), MatchesWhole("jhost: [0-9]+ deliveries in [0-9.]+ s, 3 modules, stopped by SIGTERM\n"));
}

TEST(JhostProgramTest, TheDebugChannelGoesToTheFileAsked) {
  TemporaryFiles files;
  // A folder where the replayer wants a file: it says so on the debug channel when it starts.
  const std::string graph = files.write("replay.json", R"({"format": "jhost-graph", "version": 1,
    "modules": [{"name": "player", "class": "JReplayerObj", "position": [0, 0],
                 "content": {"file": "."}}],
    "links": []})");
  const std::string log = files.path("debug.log");
  // The "." exists, so this graph is not refused for a missing file as one naming gone.jhrec is.
  // The run starts, the replayer fails to open it and reports that, and the run still ends with 0
  // when its time is up.
  const jtest::ProgramResult outcome = runJhost({"run", graph, "--for", "0.1", "--debug", log, "--plugins", kPlugins});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  // Read only after the child has ended, when everything it wrote has reached the file.
  std::ifstream in(log);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(written, HasSubstr("[player] cannot open '.'"));
  // The message must move to the file, not be copied to it: the same text on stderr would be a
  // failure.
  EXPECT_THAT(outcome.err, Not(HasSubstr("cannot open")));
}

}  // namespace
