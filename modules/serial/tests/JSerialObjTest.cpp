// JSerialObj over pseudo-terminals the tests make: its settings reach the line, bytes pass
// exactly both ways, the device going away and coming back, ports that cannot be opened, held
// and dropped writes, and the stops that must end a blocked read at once.
#include "JSerialObj.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "JContentJson.h"
#include "JIntegerProperty.h"
#include "JStringProperty.h"
#include "TemporaryFolder.h"
#include "SerialGraph.h"

using namespace jhost;

namespace {

using namespace jtest::serial;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::SizeIs;

TEST(JSerialObj, SettingsFromTheGraphFileReachTheLine) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  // Data bits and parity are left out and take their defaults, 8 and none, which is why the debug
  // line below reads 8N2.
  SerialGraph graph(pty.slavePath(), {{"baud", 9600}, {"stop bits", 2}, {"flow", "rts/cts"}});
  graph.runtime.startup("serial");
  ASSERT_TRUE(graph.untilState(JSerialObj::open));
  const jtest::LineSettingsSeen seen = pty.settings();
  EXPECT_EQ(seen.inputBaud, 9600);
  EXPECT_EQ(seen.outputBaud, 9600);
  EXPECT_EQ(seen.stopBits, 2);
  EXPECT_TRUE(seen.rtsCts);
  EXPECT_FALSE(seen.xonXoff);
  EXPECT_TRUE(seen.raw);
  EXPECT_THAT(graph.lines("opened " + pty.slavePath() + " (9600 8N2 rts/cts)"), SizeIs(1));
}

TEST(JSerialObj, AChangedSettingOpensThePortAgainWithIt) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  SerialGraph graph(pty.slavePath());
  graph.runtime.startup("serial");
  ASSERT_TRUE(graph.untilState(JSerialObj::open));
  JIntegerProperty baud("baud", 57600, 1200, 921600);
  EXPECT_EQ(graph.serial->updateProperty(baud), 1);
  // The reader announces "open" after it set the state, so wait for the delivery itself.
  ASSERT_TRUE(graph.until([&] { return graph.sink->integers(1).size() >= 5 && pty.settings().inputBaud == 57600; }));
  graph.runtime.runPending();
  // The first opening gives 1 and 2, the stop inside updateProperty() gives 0, and opening again
  // at 57600 gives 1 and 2.
  EXPECT_THAT(graph.sink->integers(1), ElementsAre(1, 2, 0, 1, 2));
  JStringProperty flow("flow", JString("xon/xoff"));
  EXPECT_EQ(graph.serial->updateProperty(flow), 1);
  // Asks the terminal itself, because updateProperty() returns before the reader thread has opened
  // the port again.
  ASSERT_TRUE(graph.until([&] { return pty.settings().xonXoff; }));
}

TEST(JSerialObj, SettingsSurviveTheGraphFileAndBadOnesAreRefusedWithTheChoices) {
  JSerialObj module;
  JJsonDictionary stored(nlohmann::ordered_json{
      {"port", "/dev/ttyUSB3"}, {"baud", 19200}, {"data bits", 7}, {"parity", "Even"}, {"stop bits", 2}, {"flow", "xon/xoff"}});
  module.readContent(stored);
  JOutputStream out;
  module.writeContent(out);
  JSerialObj copy;
  JDictionary again(out);
  copy.readContent(again);
  EXPECT_EQ(copy.portName().str(), "/dev/ttyUSB3");
  EXPECT_EQ(copy.settings(), (JSerialSettings{19200, 7, JSerialSettings::Parity::even, 2, JSerialSettings::Flow::xonXoff}));

  jtest::DebugCapture debug;
  struct Case {
    std::unique_ptr<JProperty> property;
    std::string says;
  };
  std::vector<Case> cases;
  // Inside 1,200 to 921,600 but no standard rate: the two around it are named.
  cases.push_back({std::make_unique<JIntegerProperty>("baud", 11520, 1200, 921600),
                   "baud 11520 is not a standard rate; the nearest are 9600 and 19200"});
  cases.push_back({std::make_unique<JIntegerProperty>("baud", 1000000, 1200, 921600), "out of range; use one of 1200"});
  cases.push_back({std::make_unique<JIntegerProperty>("data bits", 6, 7, 8), "7 or 8"});
  cases.push_back({std::make_unique<JIntegerProperty>("stop bits", 3, 1, 2), "1 or 2"});
  cases.push_back({std::make_unique<JStringProperty>("parity", JString("mark")), "none, even or odd"});
  cases.push_back({std::make_unique<JStringProperty>("flow", JString("dtr/dsr")), "none, rts/cts or xon/xoff"});
  for (const Case& c : cases) {
    debug.clear();
    EXPECT_EQ(copy.updateProperty(*c.property), 0) << c.says;
    ASSERT_THAT(debug.texts(), SizeIs(1));
    EXPECT_NE(debug.texts()[0].find(c.says), std::string::npos) << debug.texts()[0];
  }
  EXPECT_EQ(copy.settings().baud, 19200) << "a refused setting leaves the old one";

  // Stored values out of range fall back to the defaults, each with its line.
  debug.clear();
  JJsonDictionary bad(nlohmann::ordered_json{{"baud", 100}, {"parity", "sometimes"}});
  copy.readContent(bad);
  EXPECT_EQ(copy.settings(), JSerialSettings{});
  EXPECT_THAT(debug.texts(), SizeIs(2));
}

TEST(JSerialObj, EveryByteValuePassesExactlyBothWays) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  SerialGraph graph(pty.slavePath());
  graph.runtime.startup("serial");
  ASSERT_TRUE(graph.untilState(JSerialObj::open));
  // A terminal line not in raw mode would change some of these: carriage returns can become
  // newlines, 0x03 can raise an interrupt and 0x13 can stop the output. The second run of all
  // values shows that the line still passes everything after the first.
  const std::string bytes = everyByteValue() + "\r\n\r\r\n\n" + everyByteValue();
  ASSERT_TRUE(pty.write(bytes));
  ASSERT_TRUE(graph.untilReceived(bytes.size()));
  EXPECT_EQ(graph.received(), bytes);
  graph.source->sendBytes(0, bytes);
  graph.runtime.runPending();
  EXPECT_EQ(pty.read(bytes.size()), bytes);
}

TEST(JSerialObj, AMebibyteFromTheDeviceArrivesWholeAndInOrder) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  SerialGraph graph(pty.slavePath());
  graph.runtime.startup("serial");
  ASSERT_TRUE(graph.untilState(JSerialObj::open));
  std::string bytes(1 << 20, '\0');
  // Neighbouring bytes differ, starting 0, 221, 187, so a lost or doubled byte shifts all that
  // follows and the comparison fails.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  // The line buffers far less than a mebibyte, so this write blocks until the module reads. It
  // needs a thread of its own while the test waits for the deliveries.
  std::thread device([&] { EXPECT_TRUE(pty.write(bytes, std::chrono::seconds(30))); });
  const bool all = graph.untilReceived(bytes.size(), std::chrono::seconds(30));
  // Joined before the ASSERT, which returns from the test on failure: destroying a std::thread
  // that is still joinable ends the whole program.
  device.join();
  ASSERT_TRUE(all);
  EXPECT_TRUE(graph.received() == bytes) << "bytes lost or out of order";
  for (const std::string& chunk : graph.sink->blocks(0)) ASSERT_LE(chunk.size(), 4096u);
}

// An empty block gives an empty string without its pointer being used.
std::string bytesOf(const JBlock& block) {
  return block.size() > 0 ? std::string(static_cast<const char*>(block), static_cast<std::size_t>(block.size())) : "";
}

// "data" is read through access on the reader thread at each broadcast, and on the host thread
// by reads outside a delivery made while the reader sets and broadcasts chunks; both take its
// lock. Both give the chunk last read, and the deliveries every byte in order.
TEST(JSerialObj, ReadsOfDataOnBothThreadsGiveTheChunkLastRead) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  SerialGraph graph(pty.slavePath());
  graph.runtime.startup("serial");
  ASSERT_TRUE(graph.untilState(JSerialObj::open));
  std::string bytes(1 << 16, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 2);
  std::thread device([&] { EXPECT_TRUE(pty.write(bytes, std::chrono::seconds(30))); });
  std::size_t offDeliveryReads = 0;
  const bool all = graph.until([&] {
    JBlock now;
    graph.data->access(JBytesData(now));
    ++offDeliveryReads;
    return graph.received().size() >= bytes.size();
  }, std::chrono::seconds(30));
  device.join();
  ASSERT_TRUE(all);
  EXPECT_GT(offDeliveryReads, 0u);
  EXPECT_TRUE(graph.received() == bytes) << "bytes lost or out of order";
  // The reader waits in its next read now, and the deliveries ordered its last chunk before us.
  JBlock stored;
  graph.serial->access(0, *graph.data, JBytesData(stored));
  EXPECT_EQ(bytesOf(stored), graph.sink->blocks(0).back());
  JBlock read;
  graph.data->access(JBytesData(read));
  EXPECT_EQ(bytesOf(read), graph.sink->blocks(0).back());
}

// The module writes each chunk into the storage of one before it once nothing holds that one
// any more: a chunk someone still holds keeps its bytes while later chunks of the same size
// are read, and the output gives the newest.
TEST(JSerialObj, AChunkStillHeldKeepsItsBytesWhileLaterOnesAreRead) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  SerialGraph graph(pty.slavePath());
  graph.runtime.startup("serial");
  ASSERT_TRUE(graph.untilState(JSerialObj::open));
  // Every other chunk is held, so that both kinds follow each other: written over, kept.
  const std::vector<std::string> chunks = {"chunk one  \r\n", "chunk two  \r\n", "chunk three\r\n",
                                           "chunk four \r\n", "chunk five \r\n", "chunk six  \r\n"};
  std::vector<std::pair<std::size_t, JBlock>> held;
  std::size_t expected = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    ASSERT_TRUE(pty.write(chunks[i]));
    expected += chunks[i].size();
    ASSERT_TRUE(graph.untilReceived(expected));
    if (i % 2 != 0) continue;
    held.emplace_back(i, JBlock());
    graph.data->access(JBytesData(held.back().second));  // outside a delivery: the chunk last read
  }
  EXPECT_EQ(graph.sink->blocks(0), chunks);
  for (const auto& [i, block] : held) EXPECT_EQ(bytesOf(block), chunks[i]) << i;
  JBlock newest;
  graph.data->access(JBytesData(newest));
  EXPECT_EQ(bytesOf(newest), chunks.back());
}

TEST(JSerialObj, TheDeviceGoingAwayAndComingBackAtTheSamePath) {
  REQUIRE_PTY();
  jtest::TemporaryFolder folder("serial");
  const std::string link = folder.path("tracker-tty");
  auto first = std::make_unique<jtest::PseudoTerminal>();
  pointLink(link, first->slavePath());
  SerialGraph graph(link);
  graph.runtime.startup("serial");
  ASSERT_TRUE(graph.untilState(JSerialObj::open));
  // Where the host watches lines, it reads this one itself: no reader thread, in either life.
  const bool watched = JSerialPort::readyHandlesAvailable();
  EXPECT_EQ(graph.serial->readsOnHostThread(), watched);

  first->closeFarEnd();
  ASSERT_TRUE(graph.untilState(JSerialObj::opening));
  EXPECT_THAT(graph.lines("lost " + link), SizeIs(1));
  EXPECT_TRUE(graph.serial->lineActive()) << "the module waits for the device, it does not give up";

  jtest::PseudoTerminal second;
  pointLink(link, second.slavePath());
  ASSERT_TRUE(graph.untilState(JSerialObj::open));
  EXPECT_THAT(graph.lines("back: " + link), SizeIs(1));
  EXPECT_EQ(graph.serial->readsOnHostThread(), watched);
  EXPECT_EQ(second.settings().inputBaud, 115200) << "reopened with the same settings";
  // The new device carries bytes both ways.
  ASSERT_TRUE(second.write("after\r\n"));
  ASSERT_TRUE(graph.until([&] { return graph.received().find("after\r\n") != std::string::npos; }));
  graph.source->sendBytes(0, "P");
  graph.runtime.runPending();
  EXPECT_EQ(second.read(1), "P");
  EXPECT_THAT(graph.sink->integers(1), ElementsAre(1, 2, 1, 2));

  graph.serial->close();
  EXPECT_FALSE(graph.serial->lineActive()) << "no thread left behind";
  graph.runtime.runPending();
  EXPECT_EQ(graph.sink->integers(1).back(), JSerialObj::closed);
}

// A host whose wait takes no more lines, as a Windows host does once it watches 63.
class FullHost : public jhost::Runtime {
 public:
  int watchReadable(JModuleObj&, JReadyHandle, std::function<void()>) override { return 0; }
};

TEST(JSerialObj, ALineTheHostCannotWatchIsReadOnAThreadOfItsOwn) {
  REQUIRE_PTY();
  // At the first open, and at an open the retries make once the device has come: both must
  // hand the line to the reader thread, or nothing reads it.
  for (const bool deviceLate : {false, true}) {
    SCOPED_TRACE(deviceLate ? "the device comes after start-up" : "the device is there at start-up");
    jtest::TemporaryFolder folder("serial");
    const std::string link = folder.path("tracker-tty");
    jtest::PseudoTerminal pty;
    if (!deviceLate) pointLink(link, pty.slavePath());
    BasicSerialGraph<FullHost> graph(link);
    graph.runtime.startup("serial");
    if (deviceLate) {
      ASSERT_TRUE(graph.untilState(JSerialObj::opening));
      pointLink(link, pty.slavePath());
    }
    ASSERT_TRUE(graph.untilState(JSerialObj::open));
    EXPECT_FALSE(graph.serial->readsOnHostThread());
    EXPECT_THAT(graph.lines("the host thread cannot watch " + link), SizeIs(1));
    ASSERT_TRUE(pty.write("record\r\n"));
    ASSERT_TRUE(graph.until([&] { return graph.received() == "record\r\n"; })) << "nothing read the line";
    graph.source->sendBytes(0, "P");
    graph.runtime.runPending();
    EXPECT_EQ(pty.read(1), "P");
    graph.serial->close();
    EXPECT_FALSE(graph.serial->lineActive()) << "the reader thread was left behind";
  }
}

TEST(JSerialObj, StopsEndABlockedReadAtOnce) {
  REQUIRE_PTY();
  // A stop that waited for a read time-out or a retry pause would take 500 ms or more; the
  // bound here leaves room for a loaded machine and still catches that.
  const milliseconds bound(50);
  jtest::PseudoTerminal pty;
  {
    SerialGraph graph(pty.slavePath(), nlohmann::ordered_json::object(), true);
    graph.runtime.startup("serial");
    EXPECT_EQ(graph.serial->state(), JSerialObj::closed) << "a linked enable waits for its value";
    graph.source->send(1, 1);
    ASSERT_TRUE(graph.untilState(JSerialObj::open));
    // Disable through the input.
    auto start = Clock::now();
    graph.source->send(1, 0);
    graph.runtime.runPending();
    EXPECT_LT(Clock::now() - start, bound);
    EXPECT_FALSE(graph.serial->lineActive());
    ASSERT_TRUE(graph.untilState(JSerialObj::closed));
    // A setting change while open.
    graph.source->send(1, 1);
    ASSERT_TRUE(graph.untilState(JSerialObj::open));
    JIntegerProperty baud("baud", 9600, 1200, 921600);
    start = Clock::now();
    graph.serial->updateProperty(baud);
    EXPECT_LT(Clock::now() - start, bound + milliseconds(JSerialObj::writeTimeoutMs));
    ASSERT_TRUE(graph.untilState(JSerialObj::open));
    // close.
    start = Clock::now();
    graph.serial->close();
    EXPECT_LT(Clock::now() - start, bound);
    EXPECT_FALSE(graph.serial->lineActive());
  }
  // Destruction, while the thread waits between retries of a missing port.
  auto module = std::make_unique<JSerialObj>();
  JStringProperty port("port", JString("/nonexistent/ttyUSB0"));
  module->updateProperty(port);
  jtest::DebugCapture debug;
  module->startup();
  ASSERT_TRUE(jtest::eventually([&] { return module->openAttempts() >= 1; }));
  const auto start = Clock::now();
  module.reset();
  EXPECT_LT(Clock::now() - start, bound);
}

TEST(JSerialObj, AMissingPortGivesOneLineAndPacedRetriesUntilItAppears) {
  REQUIRE_PTY();
  jtest::TemporaryFolder folder("serial");
  const std::string path = folder.path("ttyUSB7");
  SerialGraph graph(path);
  const auto start = Clock::now();
  graph.runtime.startup("serial");
  ASSERT_TRUE(graph.until([&] { return graph.serial->openAttempts() >= 3; }));
  // Three attempts need two pauses between them.
  EXPECT_GE(Clock::now() - start, milliseconds(2 * JSerialObj::retryMs - 50)) << "retries not paced";
  EXPECT_EQ(graph.serial->state(), JSerialObj::opening);
  const auto lines = graph.lines("cannot open " + path);
  // At least three attempts have failed by now, all for the same reason, and only the first may be
  // reported.
  ASSERT_THAT(lines, SizeIs(1)) << "one line, not one per retry";
  EXPECT_NE(lines[0].find("plugged in"), std::string::npos) << lines[0];
  // The device appears: the next retry opens it.
  jtest::PseudoTerminal pty;
  pointLink(path, pty.slavePath());
  ASSERT_TRUE(graph.untilState(JSerialObj::open));
}

TEST(JSerialObj, APortInUseIsLeftAloneWithOneLineSayingSo) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  // Holds the terminal exclusively, as another program would, so the module's own attempts fail
  // until other.close().
  JSerialPort other(JString(pty.slavePath().c_str()), JSerialSettings{});
  other.open();
  SerialGraph graph(pty.slavePath());
  graph.runtime.startup("serial");
  // Waits for a second attempt, so that the single line below also shows that the repeated failure
  // stayed quiet.
  ASSERT_TRUE(graph.until([&] { return graph.serial->openAttempts() >= 2; }));
  EXPECT_EQ(graph.serial->state(), JSerialObj::opening);
  const auto lines = graph.lines("cannot open");
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_NE(lines[0].find("in use"), std::string::npos) << lines[0];
  other.close();
  ASSERT_TRUE(graph.untilState(JSerialObj::open));
}

TEST(JSerialObj, APortWithoutPermissionNamesTheDialoutGroup) {
  REQUIRE_PTY();
  jtest::TemporaryFolder folder("serial");
  // A plain file is enough here: without any permission the open fails before it matters that this
  // is no terminal.
  const std::string path = folder.write("ttyS9", "");
  std::filesystem::permissions(path, std::filesystem::perms::none);
  if (std::ifstream(path).is_open()) GTEST_SKIP() << "this user opens files without permission (root)";
  SerialGraph graph(path);
  graph.runtime.startup("serial");
  ASSERT_TRUE(graph.until([&] { return graph.serial->openAttempts() >= 2; }));
  const auto lines = graph.lines("cannot open");
  ASSERT_THAT(lines, SizeIs(1));
  // On many Linux systems dialout is the group that may use serial ports, so joining it is the
  // usual remedy.
  EXPECT_NE(lines[0].find("dialout"), std::string::npos) << lines[0];
}

TEST(JSerialObj, BytesWrittenBeforeThePortOpensAreWrittenWhenItDoes) {
  REQUIRE_PTY();
  jtest::TemporaryFolder folder("serial");
  const std::string link = folder.path("tty");
  SerialGraph graph(link);
  graph.runtime.startup("serial");
  // The tracker's first command, sent as the graph starts, before any device is there.
  graph.source->sendBytes(0, "C\r\n");
  graph.runtime.runPending();
  EXPECT_EQ(graph.serial->heldBytes(), 3);
  // More than the bound: the excess is dropped, with one line.
  graph.source->sendBytes(0, std::string(JSerialObj::maxHeld, 'x'));
  // Three bytes are held already, so 4,093 of the 4,096 x's fit and 3 are dropped; these two then
  // find no room at all. Both losses share one debug line.
  graph.source->sendBytes(0, "yy");
  graph.runtime.runPending();
  EXPECT_EQ(graph.serial->heldBytes(), JSerialObj::maxHeld);
  EXPECT_THAT(graph.lines("dropped"), SizeIs(1));

  jtest::PseudoTerminal pty;
  pointLink(link, pty.slavePath());
  ASSERT_TRUE(graph.untilState(JSerialObj::open));
  // What came first is kept and the end is cut, so the opening command reaches the device whole
  // and ahead of the rest.
  const std::string expected = "C\r\n" + std::string(JSerialObj::maxHeld - 3, 'x');
  EXPECT_EQ(pty.read(expected.size()), expected);
  // heldBytes() takes writeMutex_, which is also held during the flush, so it cannot report a
  // flush that is only half done.
  EXPECT_EQ(graph.serial->heldBytes(), 0);
}

TEST(JSerialObj, AWriteTheDeviceDoesNotTakeIsDroppedAndThePortStaysUsable) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;  // its far end reads nothing until the end: the line fills up
  SerialGraph graph(pty.slavePath());
  graph.runtime.startup("serial");
  ASSERT_TRUE(graph.untilState(JSerialObj::open));
  const auto start = Clock::now();
  // A mebibyte is far more than the line can buffer, so with nobody reading at the far end the
  // write stalls and runs into its 200 ms limit.
  graph.source->sendBytes(0, std::string(1 << 20, 'w'));
  graph.runtime.runPending();
  const auto took = Clock::now() - start;
  // 200 ms for the write and 300 ms of slack for a busy machine.
  EXPECT_LT(took, milliseconds(JSerialObj::writeTimeoutMs + 300)) << "the host thread was held";
  EXPECT_THAT(graph.lines("dropped the rest"), SizeIs(1));
  // A device that is slow to take bytes is not treated as gone: the port is not closed and no
  // retry begins.
  EXPECT_EQ(graph.serial->state(), JSerialObj::open);
  // Still reading.
  ASSERT_TRUE(pty.write("still here"));
  ASSERT_TRUE(graph.untilReceived(10));
  EXPECT_EQ(graph.received(), "still here");
}

TEST(JSerialObj, TheHostSeesItsStateInWordsAndItsByteCounts) {
  REQUIRE_PTY();
  jtest::PseudoTerminal pty;
  SerialGraph graph(pty.slavePath());
  JModuleStatus* status = statusOf(*graph.serial);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->statusText(), "closed");
  graph.runtime.startup("serial");
  ASSERT_TRUE(graph.untilState(JSerialObj::open));
  EXPECT_EQ(status->statusText(), "open, " + pty.slavePath() + " 115200 8N1");
  ASSERT_TRUE(pty.write("12345"));
  ASSERT_TRUE(graph.untilReceived(5));
  graph.source->sendBytes(0, "abc");
  graph.runtime.runPending();
  ASSERT_EQ(pty.read(3), "abc");
  const auto counters = status->statusCounters();
  ASSERT_EQ(counters.size(), 3u);
  EXPECT_EQ(counters[0].name, "bytes read");
  // Exact values hold because each direction has finished: the five bytes were delivered and the
  // three were read at the far end. Nothing was dropped, so the last counter is 0.
  EXPECT_EQ(counters[0].value, 5u);
  EXPECT_EQ(counters[1].value, 3u);
  EXPECT_EQ(counters[2].value, 0u);
  pty.closeFarEnd();
  ASSERT_TRUE(graph.untilState(JSerialObj::opening));
  // The path comes from the settings and not from the open port, so it can still be named after
  // the device has gone.
  EXPECT_EQ(status->statusText(), "waiting for " + pty.slavePath());
}

}  // namespace
