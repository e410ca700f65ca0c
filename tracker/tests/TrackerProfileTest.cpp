// The profile file as the module reads it, and the commands it sends from inputs 1 and 2.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "TrackerHarness.h"

using jtest::tracker::TrackerHarness;

namespace {

// One row gives the raw bytes of a profile file and the three commands expected from it. An empty
// optional means the file ended before that command, which is a different result from an empty
// string, where a line was read but nothing was left of it.
struct ProfileCase {
  const char* name;
  std::string file;
  std::optional<std::string> s1, s2, s3;
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

// Keeps a null pointer apart from an empty text, so a row can tell an absent command from an empty
// one. The check comes first because a std::string must not be built from null.
std::optional<std::string> textOf(const char* text) {
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// The letters run through the alphabet and start again after 26, so a cut one byte off ends or
// begins with a different letter and the comparison fails.
std::string bytes(int count, char first = 'a') {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>(first + i % 26);
  return text;
}

const std::string line120 = bytes(120);

// The expected texts follow from each read stopping after an LF or at 99 bytes and then losing its
// last two bytes, whatever they are. So "xy\n" gives "x" and "PQR" gives "P". With 98 letters the
// first read takes the letters and the CR, and dropping two leaves 97 letters; the LF left behind
// is the whole second read and gives an empty s2.
const ProfileCase profileCases[] = {
    {"ShortLines", "C\r\nc\r\nP\r\n", "C", "c", "P"},
    {"SpacesStayAndLaterLinesAreIgnored", " C \r\nc\r\nP\r\nextra\r\n", " C ", "c", "P"},
    // 99 bytes are read at once: bytes 98 and 99 are lost, the rest of the line comes next.
    {"LineOf120IsCut", line120 + "\r\nsecond\r\nthird\r\n", line120.substr(0, 97), line120.substr(99),
     "second"},
    {"LineOf98LeavesItsLineEnd", bytes(98) + "\r\nc\r\n", bytes(97), "", "c"},
    {"LfOnlyLosesALastByte", "C\nxy\nP\r\n", "", "x", "P"},
    {"CrLfAloneIsAnEmptyCommand", "\r\nc\r\nP\r\n", "", "c", "P"},
    {"ShortFileLeavesTheRestAbsent", "C\r\n", "C", std::nullopt, std::nullopt},
    {"LastLineWithoutLineEndLosesTwoBytes", "C\r\nc\r\nPQR", "C", "c", "P"},
    {"EmptyFile", "", std::nullopt, std::nullopt, std::nullopt},
};

class ProfileFile : public ::testing::TestWithParam<ProfileCase> {};

// The file is written and loaded under the same relative name, so the temporary folder has to be
// in place before the load.
TEST_P(ProfileFile, GivesTheThreeCommands) {
  jtest::TemporaryCurrentFolder dir("tracker-test");
  dir.write("polhemus.profile", GetParam().file);
  InputDeviceProfile profile;
  profile.load("polhemus.profile");
  EXPECT_EQ(textOf(profile.s1), GetParam().s1);
  EXPECT_EQ(textOf(profile.s2), GetParam().s2);
  EXPECT_EQ(textOf(profile.s3), GetParam().s3);
}

INSTANTIATE_TEST_SUITE_P(Quirks, ProfileFile, ::testing::ValuesIn(profileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The file has two lines, so this covers both a present command and an absent one, which is traced
// as (null).
TEST(TrackerProfile, StartupTracesEachCommandBetweenQuotes) {
  jtest::TemporaryCurrentFolder dir("tracker-test");
  dir.write("polhemus.profile", "C\r\nc\r\n");
  jtest::DebugCapture capture;
  JTrackerObj tracker;
  tracker.startup();
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"s1: 'C'", "s2: 'c'", "s3: '(null)'"}));
}

// A profile object exists even when the file can't be opened; its commands are null. The three
// command lines are traced ahead of the line with the reason.
TEST(TrackerProfile, MissingFileGivesThreeAbsentCommands) {
  jtest::TemporaryCurrentFolder dir("tracker-test");
  jtest::DebugCapture capture;
  JTrackerObj tracker;
  tracker.startup();
  ASSERT_NE(tracker.inputDeviceProfile, nullptr);
  EXPECT_EQ(tracker.inputDeviceProfile->s1, nullptr);
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"s1: '(null)'", "s2: '(null)'", "s3: '(null)'",
                                                       "cannot open 'polhemus.profile' in " + dir.path().string() +
                                                           ": No such file or directory"}));
}

// The second startup must give the tracker a new profile instead of rewriting the old one, because
// a clone taken in between still points to the old one.
TEST(TrackerProfile, EachStartupReadsTheFileAfresh) {
  jtest::TemporaryCurrentFolder dir("tracker-test");
  jtest::DebugCapture capture;
  dir.write("polhemus.profile", "A\r\nB\r\nC\r\n");
  JTrackerObj tracker;
  tracker.startup();
  std::unique_ptr<JTrackerObj> earlyCopy(static_cast<JTrackerObj*>(tracker.clone()));
  dir.write("polhemus.profile", "X\r\nY\r\nZ\r\n");
  tracker.startup();
  EXPECT_STREQ(tracker.inputDeviceProfile->s1, "X");
  EXPECT_STREQ(earlyCopy->inputDeviceProfile->s1, "A");  // the copy keeps the record it shares
}

// Commands through the real host: the sink's input 0 receives what output 0 hands over.
class TrackerCommands : public ::testing::Test {
 protected:
  // The profile must be on disk before startup reads it. Clearing the capture afterwards drops the
  // startup traces, so tests can compare the whole list of traces with what their own commands
  // produce.
  void SetUp() override {
    dir.write("polhemus.profile", "C\r\nc\r\nP\r\n");
    harness.tracker->startup();
    capture.clear();
  }
  std::vector<std::string> sent() const { return harness.sink->blocks(0); }

  // Members are built in this order and destroyed in reverse, so the harness goes away before the
  // capture and the folder.
  jtest::TemporaryCurrentFolder dir{"tracker-test"};
  jtest::DebugCapture capture;
  TrackerHarness harness{1};
};

// Any nonzero value picks s1 and zero picks s2. The repeated zero shows that a value equal to the
// last one still sends its command.
TEST_F(TrackerCommands, ContinuousInputSendsTheFirstOrSecondCommandEveryTime) {
  harness.setEnabled(5);
  harness.setEnabled(0);
  harness.setEnabled(0);
  EXPECT_EQ(sent(), (std::vector<std::string>{"C", "c", "c"}));
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{
                                 "got enabled", "Sending command 'C', len 1, command.size 1",
                                 "got enabled", "Sending command 'c', len 1, command.size 1",
                                 "got enabled", "Sending command 'c', len 1, command.size 1"}));
}

// A poll needs a nonzero tick as well as continuous data being off: tick(0) sends nothing at the
// start, and ticks 1 and 7 send nothing after setEnabled(1). Once setEnabled(0) has sent "c",
// tick(3) polls again.
TEST_F(TrackerCommands, TimerPollsOnlyWhileContinuousDataIsOff) {
  harness.tick(1);
  harness.tick(0);
  EXPECT_EQ(sent(), (std::vector<std::string>{"P"}));
  harness.setEnabled(1);
  harness.tick(1);
  harness.tick(7);
  EXPECT_EQ(sent(), (std::vector<std::string>{"P", "C"}));
  harness.setEnabled(0);
  harness.tick(3);
  EXPECT_EQ(sent(), (std::vector<std::string>{"P", "C", "c", "P"}));
}

TEST_F(TrackerCommands, TenByteCommandIsAnnouncedOnce) {
  char text[] = "0123456789";
  harness.tracker->sendCommand(text);
  // sendCommand is called directly here, so its queued delivery has to be run before the sink can
  // show it.
  harness.runtime.runPending();
  EXPECT_EQ(sent(), (std::vector<std::string>{"0123456789"}));
  EXPECT_EQ(harness.tracker->command.size(), 10);
  EXPECT_TRUE(capture.contains("Sending command '0123456789', len 10, command.size 10"));
}

// Both commands are queued before either is delivered, so the second must not overwrite the bytes
// that the first delivery carries.
TEST_F(TrackerCommands, ValuesHandedOverKeepTheirBytesWhenTheNextCommandIsSent) {
  char first[] = "first";
  char second[] = "2nd";
  harness.tracker->sendCommand(first);
  harness.tracker->sendCommand(second);
  harness.runtime.runPending();
  EXPECT_EQ(sent(), (std::vector<std::string>{"first", "2nd"}));
}

// Of the 300 bytes, 199 are sent, and the trace reports the cut length and text instead of the
// original ones.
TEST_F(TrackerCommands, OverlongTextIsCutToTheBuffer) {
  std::string text(300, 'q');
  harness.tracker->sendCommand(text.data());
  harness.runtime.runPending();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0], std::string(199, 'q'));
  EXPECT_TRUE(capture.contains("Sending command '" + std::string(199, 'q') + "', len 199, command.size 199"));
}

// Without a startup the profile pointer is null. Each setEnabled call traces two lines, while the
// ticks leave no trace, whether they follow a 1 or a 0.
TEST(TrackerCommandsWithoutProfile, BeforeStartupInputOneOnlyTraces) {
  jtest::DebugCapture capture;
  TrackerHarness harness(1);
  harness.setEnabled(1);
  harness.tick(1);
  harness.setEnabled(0);
  harness.tick(1);
  EXPECT_EQ(harness.sink->count(0), 0u);
  EXPECT_EQ(harness.tracker->command.size(), 0);
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"got enabled", "inputDeviceProfile is null",
                                                       "got enabled", "inputDeviceProfile is null"}));
}

TEST(TrackerCommandsWithoutProfile, AbsentCommandsSendNothingAndTraceOnce) {
  jtest::TemporaryCurrentFolder dir("tracker-test");
  dir.write("polhemus.profile", "C\r\n");  // s2 and s3 absent
  TrackerHarness harness(1);
  harness.tracker->startup();
  // The capture starts after startup, so the five lines counted below come from the two inputs
  // alone: two for "C", two for the absent s2 and one for the absent s3.
  jtest::DebugCapture capture;
  harness.setEnabled(1);
  harness.setEnabled(0);
  harness.tick(1);
  EXPECT_EQ(harness.sink->blocks(0), (std::vector<std::string>{"C"}));
  const auto lines = capture.texts();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "got enabled");
  EXPECT_EQ(lines[1], "Sending command 'C', len 1, command.size 1");
  EXPECT_EQ(lines[2], "got enabled");
  EXPECT_EQ(lines[3], lines[4]);  // one line for each absent command that fell due
  EXPECT_EQ(lines[3].find("Sending"), std::string::npos);
}

}  // namespace
