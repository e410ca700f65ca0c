// The OSC module in a runtime, sending to liblo's own receiving server on loopback: what arrives
// for tracker blocks and integers, bundles and their time tags, refused blocks, and destinations
// that do not answer or do not resolve.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GraphFile.h"
#include "JBlockData.h"
#include "JContentJson.h"
#include "JIntegerData.h"
#include "JIntegerProperty.h"
#include "JOscOutObj.h"
#include "JStringProperty.h"
#include "PluginLoader.h"
#include "Runtime.h"
#include "JTestSupport.h"
#include "OscReceiver.h"

using namespace jhost;

using namespace std::chrono_literals;

namespace {

// Writes each value low byte first whatever the byte order of the machine: 1234 is 0x4d2 and
// becomes d2 04 00 00. The cast to unsigned keeps the shifts well defined for negative values, so
// -1 becomes four ff bytes. Seven values make the 28 bytes of one tracker block.
std::string littleEndian(const std::vector<std::int32_t>& values) {
  std::string bytes;
  for (std::int32_t value : values) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((bits >> shift) & 0xff));
  }
  return bytes;
}

// ASSERT_EQ can only stand in a function returning void, and it leaves this helper alone: a
// refused setting is recorded as a failure, but the calling test goes on.
void setInteger(JModuleObj& module, const char* name, int value) {
  JIntegerProperty property(name, value, 0, 0);
  ASSERT_EQ(module.updateProperty(property), 1) << name;
}

// Hands back the module's answer instead of asserting it, because the tests expect 1 for a value
// taken and also 0 for one refused.
unsigned char setText(JModuleObj& module, const char* name, const std::string& value) {
  JStringProperty property(name, JString::fromStd(value));
  return module.updateProperty(property);
}

// No float lies closer to hundredths / 100 than `figure`.
bool isNearestFloat(float figure, std::int32_t hundredths) {
  // A double holds every 32-bit integer exactly, so this quotient is far finer than the spacing of
  // floats and can serve as the true value.
  const double exact = hundredths / 100.0;
  const double error = std::abs(static_cast<double>(figure) - exact);
  // Both neighbours must be at least as far away; a tie passes. For INT_MAX the exact value is
  // 21474836.47 and floats there lie 2 apart: 21474836 misses by 0.47, its neighbours by 1.53 and
  // 2.47.
  return error <= std::abs(static_cast<double>(std::nextafter(figure, INFINITY)) - exact) &&
         error <= std::abs(static_cast<double>(std::nextafter(figure, -INFINITY)) - exact);
}

// Debug lines holding `text`.
std::size_t linesWith(const jtest::DebugCapture& debug, const std::string& text) {
  return debug.textsWith(text).size();
}

// The time now, as the module stamps bundles, in seconds since 1900.
double nowSeconds() {
  const OscTimeTag now = OscSender::now();
  return tagSeconds(lo_timetag{now.seconds, now.fraction});
}

// A test source on the module's tracker input and on each integer input, and a sink beside the
// module on the source's block output, which shows whether the graph keeps running.
struct OscHarness {
  // The order matters: the "integers" setting gives the module its input ports, so it must be made
  // before the links. With `start` false the module takes blocks into its queue but sends nothing
  // until the test calls startup("osc").
  explicit OscHarness(int integers = 0, bool start = true) {
    jtest::registerTestModules();
    osc = static_cast<JOscOutObj*>(&runtime.add("osc", std::make_unique<JOscOutObj>()));
    // The receiver is an earlier member, so its server already listens and its port is known when
    // this body runs.
    setInteger(*osc, "port", receiver.port());
    setInteger(*osc, "integers", integers);
    // Output 0 carries blocks and outputs 1 and up carry integers, matching the module's inputs
    // number for number. With 3 integers the source has four outputs, and the link loop below
    // joins ports 0 to 3.
    std::vector<int> types{JBlockData::id};
    for (int k = 0; k < integers; ++k) types.push_back(JIntegerData::id);
    source = static_cast<JTestSourceObj*>(&runtime.add("source", std::make_unique<JTestSourceObj>(types)));
    sink = static_cast<JTestSinkObj*>(
        &runtime.add("sink", std::make_unique<JTestSinkObj>(std::vector<int>{JBlockData::id})));
    for (int port = 0; port <= integers; ++port) runtime.link("source", port, "osc", port);
    runtime.link("source", 0, "sink", 0);
    if (start) runtime.startup("osc");
  }

  void sendBlock(const std::vector<std::int32_t>& values) { sendBytes(littleEndian(values)); }
  void sendBytes(const std::string& bytes) {
    // Sending and then running the pending work delivers the block before this returns. The bundle
    // test relies on that when it reads the clock on either side of the call.
    source->send(0, JBlock::fromString(bytes));
    runtime.runPending();
  }
  void sendInteger(int input, int value) {
    // Port 0 belongs to the blocks, so integer input 2 is port 3.
    source->send(1 + input, value);
    runtime.runPending();
  }
  // Every message the module took has been sent or dropped.
  bool settled(std::uint64_t messages) {
    // The count is a total over the harness's life, not since the last call, so after 3 messages
    // and 2 more a test passes 5. Dropped messages count too, which lets the wait end when the
    // destination cannot be reached.
    return jtest::eventually([&] { return osc->sent() + osc->dropped() >= messages; });
  }

  OscReceiver receiver;  // first in, last out: it outlives the module's sends
  // Declared before the runtime, so it is capturing when the modules are made and still there when
  // they are destroyed.
  jtest::DebugCapture debug;
  Runtime runtime;
  // These three pointers only refer to modules that were handed to the runtime, and are valid as
  // long as it is.
  JOscOutObj* osc = nullptr;
  JTestSourceObj* source = nullptr;
  JTestSinkObj* sink = nullptr;
};

TEST(OscOut, EachTrackerBlockBecomesOneMessageOfSixFloatsUnderItsSensorNumber) {
  OscHarness h;
  const std::vector<std::vector<std::int32_t>> blocks = {
      {0, 1234, -5678, 100, 18000, -9000, 17999},
      {1, 0, 0, 0, 0, 0, 0},
      {2, 11, 22, 33, 44, 55, 66},
      {3, INT_MAX, INT_MIN, -1, 1, 99999, -99999},
  };
  for (const auto& block : blocks) h.sendBlock(block);
  ASSERT_TRUE(h.receiver.waitFor(blocks.size()));
  const auto messages = h.receiver.messages();
  // waitFor() is content with more messages than asked for; this check is what rules out extra
  // ones and makes the indexing below valid.
  ASSERT_EQ(messages.size(), blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const ReceivedMessage& m = messages[i];
    EXPECT_EQ(m.path, "/tracker/" + std::to_string(blocks[i][0] + 1));
    EXPECT_EQ(m.types, "ffffff");
    EXPECT_FALSE(m.inBundle);
    ASSERT_EQ(m.floats.size(), 6u);
    for (int k = 0; k < 6; ++k) {
      // Element 0 of a block is the sensor index, so figure k stands at k + 1.
      EXPECT_TRUE(isNearestFloat(m.floats[k], blocks[i][k + 1])) << m.floats[k] << " for " << blocks[i][k + 1];
    }
  }
  EXPECT_FLOAT_EQ(messages[0].floats[0], 12.34f);
  EXPECT_FLOAT_EQ(messages[0].floats[1], -56.78f);
  // Arrival at the receiver does not show that the module's counters are up to date, so wait for
  // them before reading them.
  EXPECT_TRUE(h.settled(blocks.size()));
  EXPECT_EQ(h.osc->sent(), blocks.size());
  EXPECT_EQ(h.osc->dropped(), 0u);
}

TEST(OscOut, ManyBlocksArriveOneEachInTheirOrder) {
  OscHarness h;
  constexpr int count = 300;
  // In groups the receiving socket's buffer holds even when its thread is slow to run.
  constexpr int group = 50;
  for (int i = 0; i < count; ++i) {
    h.sendBlock({i % 4, i, -i, 2 * i, 0, 0, 0});
    if ((i + 1) % group == 0) {
      // The wait is for the running total: 50 messages after i = 49, 100 after i = 99.
      ASSERT_TRUE(h.receiver.waitFor(i + 1)) << i;
    }
  }
  ASSERT_TRUE(h.settled(count));
  const auto messages = h.receiver.messages();
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Every block differs from its neighbours, so a lost, doubled or swapped message shows up.
    // Block 5 must come as /tracker/2 with 0.05 and -0.05 in front.
    EXPECT_EQ(messages[i].path, "/tracker/" + std::to_string(i % 4 + 1)) << i;
    EXPECT_FLOAT_EQ(messages[i].floats[0], i / 100.0f) << i;
    EXPECT_FLOAT_EQ(messages[i].floats[1], -i / 100.0f) << i;
  }
  EXPECT_EQ(h.osc->sent(), static_cast<std::uint64_t>(count));
}

TEST(OscOut, IntegerInputsSendOneInt32EachUnderTheirTag) {
  OscHarness h(3);
  struct Case {
    int input;
    int value;
  };
  // The inputs are used out of order and repeatedly, so the path must come from the input an
  // integer arrived on and not from a running count.
  const std::vector<Case> cases = {{0, 7}, {2, -1}, {1, 0}, {2, INT_MIN}, {0, INT_MAX}};
  for (const Case& c : cases) h.sendInteger(c.input, c.value);
  ASSERT_TRUE(h.receiver.waitFor(cases.size()));
  const auto messages = h.receiver.messages();
  ASSERT_EQ(messages.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(messages[i].path, "/tracker/int-" + std::to_string(cases[i].input));
    EXPECT_EQ(messages[i].types, "i");
    ASSERT_EQ(messages[i].integers.size(), 1u);
    EXPECT_EQ(messages[i].integers[0], cases[i].value);
  }
  // inputTag() takes the port number, blocks included: port 3 is the third integer input, "int-2".
  EXPECT_EQ(h.osc->inputTag(3).str(), "int-2");
  EXPECT_EQ(h.osc->numInputs, 4);
}

TEST(OscOut, TheAddressSettingHeadsEveryMessageAndAnInvalidOneIsRefused) {
  OscHarness h(1);
  ASSERT_EQ(setText(*h.osc, "address", "/stage/left"), 1);
  // The space makes this address invalid. The refusal must leave the earlier valid address in
  // force, which the messages below confirm.
  EXPECT_EQ(setText(*h.osc, "address", "/stage left"), 0);
  EXPECT_EQ(linesWith(h.debug, "address '/stage left' refused"), 1u);
  EXPECT_EQ(h.osc->address(), "/stage/left");
  h.sendBlock({1, 100, 200, 300, 400, 500, 600});
  h.sendInteger(0, 5);
  ASSERT_TRUE(h.receiver.waitFor(2));
  const auto messages = h.receiver.messages();
  EXPECT_EQ(messages[0].path, "/stage/left/2");
  EXPECT_EQ(messages[1].path, "/stage/left/int-0");
}

TEST(OscOut, BundlesAreStampedWithTheTimeEachBlockWasDelivered) {
  // The sender starts only after every block was delivered and the clock moved on, so a stamp
  // taken when the bundle goes out could not fall inside its delivery's time.
  OscHarness h(1, /*start=*/false);
  setInteger(*h.osc, "bundle", 1);
  constexpr int count = 5;
  std::vector<double> before;
  std::vector<double> after;
  for (int i = 0; i < count; ++i) {
    // Let the clock move on first, so that every delivery has a time of its own.
    const double last = after.empty() ? 0 : after.back();
    // Strictly later than the previous delivery's end, so the intervals from before[i] to after[i]
    // cannot overlap. The strict comparison of neighbouring stamps at the end depends on it.
    ASSERT_TRUE(jtest::eventually([&] { return nowSeconds() > last; }));
    before.push_back(nowSeconds());
    h.sendBlock({i % 4, i, 0, 0, 0, 0, 0});
    after.push_back(nowSeconds());
  }
  h.sendInteger(0, 9);  // integers go alone, bundle or not
  const double delivered = nowSeconds();
  // Moves the clock past the last delivery before the sender starts; a stamp taken at sending
  // would then be greater than every after[i].
  ASSERT_TRUE(jtest::eventually([&] { return nowSeconds() > delivered; }));
  h.runtime.startup("osc");
  ASSERT_TRUE(h.receiver.waitFor(count + 1));
  const auto messages = h.receiver.messages();
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(messages[i].inBundle) << i;
    EXPECT_EQ(messages[i].types, "ffffff");
    EXPECT_FLOAT_EQ(messages[i].floats[0], i / 100.0f);
    const double stamp = tagSeconds(messages[i].stamp);
    EXPECT_GE(stamp, before[i]) << i;
    EXPECT_LE(stamp, after[i]) << i;
    if (i > 0) {
      EXPECT_GT(stamp, tagSeconds(messages[i - 1].stamp)) << i;
    }
  }
  // The integer was delivered last and the queue keeps its order, so it is message number `count`,
  // right after the bundles.
  EXPECT_FALSE(messages[count].inBundle);
  EXPECT_EQ(messages[count].path, "/tracker/int-0");
}

TEST(OscOut, BlocksOfAnotherSizeOrSensorAreDroppedAndCountedWithOneLineEach) {
  OscHarness h;
  const std::string good = littleEndian({0, 1, 2, 3, 4, 5, 6});
  // Lengths of 0, 27, 29, 56 and 1 bytes. The last two full-size blocks sent below fail on their
  // sensor index instead.
  for (const std::string& bad : {std::string(), good.substr(0, 27), good + "x", good + good, std::string(1, '\0')}) {
    h.sendBytes(bad);
  }
  h.sendBlock({4, 1, 2, 3, 4, 5, 6});
  h.sendBlock({-1, 1, 2, 3, 4, 5, 6});
  h.sendBlock({2, 100, 0, 0, 0, 0, 0});
  ASSERT_TRUE(h.receiver.waitFor(1));
  ASSERT_TRUE(h.settled(1));
  // Five blocks of a wrong size and two with a wrong sensor.
  EXPECT_EQ(h.osc->refusedBlocks(), 7u);
  EXPECT_EQ(linesWith(h.debug, "dropped a block of 0 bytes; a tracker data block has 28"), 1u);
  // Only the first refusal of each kind writes a line: the 0-byte block speaks for all five sizes,
  // and sensor index 4 also for -1.
  EXPECT_EQ(linesWith(h.debug, "dropped a block of"), 1u);
  EXPECT_EQ(linesWith(h.debug, "dropped a block for sensor index 4"), 1u);
  EXPECT_EQ(linesWith(h.debug, "sensor index"), 1u);
  // Only the good block went out, and the graph delivered every block beside the module.
  EXPECT_EQ(h.osc->sent(), 1u);
  const auto messages = h.receiver.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].path, "/tracker/3");
  // The seven refused blocks and the good one all reached the sink.
  EXPECT_EQ(h.sink->count(0), 8u);
}

TEST(OscOut, APortWhereNothingListensDisturbsNothingAndAnotherPortWorksAtOnce) {
  // The discard port: nothing listens there, and no receiver of another test running beside this
  // one can be given it (liblo picks ports above 1024). A port freed by a receiver of this test
  // could be taken by one of theirs at once, which would then count these datagrams.
  const int silentPort = 9;
  OscHarness h;
  setInteger(*h.osc, "port", silentPort);
  constexpr int count = 50;
  for (int i = 0; i < count; ++i) h.sendBlock({0, i, 0, 0, 0, 0, 0});
  ASSERT_TRUE(h.settled(count));
  EXPECT_EQ(h.sink->count(0), static_cast<std::size_t>(count));
  EXPECT_EQ(h.osc->sent(), static_cast<std::uint64_t>(count)) << "a datagram nobody takes is still sent";
  EXPECT_TRUE(h.receiver.messages().empty());

  setInteger(*h.osc, "port", h.receiver.port());
  h.sendBlock({1, 42, 0, 0, 0, 0, 0});
  ASSERT_TRUE(h.receiver.waitFor(1));
  EXPECT_EQ(h.receiver.messages()[0].path, "/tracker/2");
  for (const std::string& text : h.debug.texts()) EXPECT_EQ(text.find(" failed: "), std::string::npos) << text;
}

// A datagram to a port where nothing listens comes back refused (ICMP), which the system tells
// the sender on its next send; a receiver that starts on that port then still gets the next
// message, and nothing is counted as dropped.
TEST(OscOut, AReceiverStartingWhereDatagramsWereRefusedGetsTheNextMessage) {
  OscHarness h;
  for (int attempt = 0; attempt < 5; ++attempt) {
    int freed = 0;
    {
      OscReceiver gone;  // a port this test had: nothing listens there once it is gone
      freed = gone.port();
    }
    setInteger(*h.osc, "port", freed);
    h.sendBlock({0, 1, 0, 0, 0, 0, 0});  // sent on the host thread within the call, and refused
    const std::uint64_t before = h.osc->sent();
    std::unique_ptr<OscReceiver> started;
    try {
      started = std::make_unique<OscReceiver>(freed);
    } catch (const std::runtime_error&) {
      continue;  // another test's receiver took the port meanwhile: try another
    }
    h.sendBlock({2, 7, 0, 0, 0, 0, 0});
    ASSERT_TRUE(started->waitFor(1)) << "the message after a refused one did not arrive";
    EXPECT_EQ(started->messages()[0].path, "/tracker/3");
    EXPECT_EQ(h.osc->sent(), before + 1);
    EXPECT_EQ(h.osc->dropped(), 0u);
    return;
  }
  GTEST_SKIP() << "every freed port was taken by another receiver at once";
}

TEST(OscOut, AHostThatDoesNotResolveGivesOneLineAndDropsUntilAnotherIsEntered) {
  OscHarness h;
  ASSERT_EQ(setText(*h.osc, "host", "nosuch.invalid"), 1);
  constexpr int count = 20;
  for (int i = 0; i < count; ++i) h.sendBlock({0, i, 0, 0, 0, 0, 0});
  ASSERT_TRUE(h.settled(count));
  EXPECT_EQ(h.osc->dropped(), static_cast<std::uint64_t>(count));
  EXPECT_EQ(h.osc->sent(), 0u);
  ASSERT_TRUE(jtest::eventually([&] { return !h.osc->lookingUp(); }));
  EXPECT_EQ(linesWith(h.debug, "cannot resolve host 'nosuch.invalid'"), 1u);
  EXPECT_EQ(h.sink->count(0), static_cast<std::size_t>(count));

  ASSERT_EQ(setText(*h.osc, "host", "localhost"), 1);
  // A name is looked up off the host thread; what comes before the lookup ends is dropped.
  ASSERT_TRUE(jtest::eventually([&] { return !h.osc->lookingUp(); }));
  h.sendBlock({3, 1, 0, 0, 0, 0, 0});
  ASSERT_TRUE(h.receiver.waitFor(1));
  EXPECT_EQ(h.receiver.messages()[0].path, "/tracker/4");
  EXPECT_EQ(linesWith(h.debug, "cannot resolve host"), 1u);
}

TEST(OscOut, SettingsComeBackFromTheGraphFileBroughtIntoRange) {
  jtest::DebugCapture debug;
  JOscOutObj osc;
  JJsonDictionary in(nlohmann::json{{"host", "example.org"}, {"port", 70000}, {"address", "no-slash"},
                                {"integers", 99}, {"bundle", 5}});
  osc.readContent(in);
  EXPECT_EQ(osc.host(), "example.org");
  EXPECT_EQ(osc.port(), 65535);
  EXPECT_EQ(osc.address(), "/tracker");
  EXPECT_EQ(linesWith(debug, "address 'no-slash' refused: an OSC address starts with '/'"), 1u);
  EXPECT_EQ(osc.integers(), JOscOutObj::maxIntegers);
  EXPECT_EQ(osc.numInputs, 1 + JOscOutObj::maxIntegers);
  EXPECT_TRUE(osc.bundled());

  JJsonDictionary low(nlohmann::json{{"port", 0}, {"integers", -3}, {"bundle", 0}});
  osc.readContent(low);
  EXPECT_EQ(osc.port(), 1);
  EXPECT_EQ(osc.integers(), 0);
  EXPECT_FALSE(osc.bundled());
}

TEST(OscOut, TheFaceShowsTheDestinationAndTheCountSent) {
  OscHarness h;
  // Draws the face afresh on each call and keeps only its texts, in drawing order, so that lines
  // or fills do not matter to the comparison.
  auto faceTexts = [&] {
    JGraphics g;
    h.osc->draw(g, 0, 0, 96, 64);
    std::vector<std::string> texts;
    for (const JDrawOp& op : g.drawing()->ops()) {
      if (op.kind == JDrawOp::TEXT) texts.push_back(op.text);
    }
    return texts;
  };
  const std::string destination = "OSC 127.0.0.1:" + std::to_string(h.receiver.port());
  EXPECT_EQ(faceTexts(), (std::vector<std::string>{destination, "0 sent"}));
  for (int i = 0; i < 3; ++i) h.sendBlock({0, i, 0, 0, 0, 0, 0});
  ASSERT_TRUE(h.settled(3));
  EXPECT_EQ(faceTexts(), (std::vector<std::string>{destination, "3 sent"}));

  ASSERT_EQ(setText(*h.osc, "host", "nosuch.invalid"), 1);
  for (int i = 0; i < 2; ++i) h.sendBlock({0, i, 0, 0, 0, 0, 0});
  // The counters run on across the change of host: 3 sent before it and 2 dropped after it.
  ASSERT_TRUE(h.settled(5));
  EXPECT_EQ(faceTexts(), (std::vector<std::string>{"OSC nosuch.invalid:" + std::to_string(h.receiver.port()),
                                                   "3 sent, 2 dropped"}));
}

// The example graph, sent to the test's receiver instead of port 9000: every sensor's messages.
TEST(OscOut, TheExampleGraphSendsAllFourSensors) {
  // The libraries must be loaded before the graph file, which names modules they provide.
  for (const char* plugin : {JOSC_SIMTRACKER_PLUGIN, JOSC_TRACKER_PLUGIN, JOSC_TOGGLE_PLUGIN}) {
    std::string error;
    ASSERT_TRUE(PluginLoader::loadLibrary(plugin, &error)) << error;
  }
  OscReceiver receiver;
  jtest::DebugCapture debug;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(JHOST_EXAMPLES_DIR);  // the tracker reads its profile here
  Runtime runtime;
  GraphFile::load("tracker-osc.json", runtime);
  auto* osc = dynamic_cast<JOscOutObj*>(runtime.find("osc"));
  ASSERT_NE(osc, nullptr);
  // Set before startupAll(), so no message goes to the port written in the graph file.
  setInteger(*osc, "port", receiver.port());
  runtime.startupAll();
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  std::filesystem::current_path(previous);
  auto allFour = [&] {
    std::set<std::string> paths;
    for (const ReceivedMessage& m : receiver.messages()) paths.insert(m.path);
    // Equality, not inclusion: a message under any other path would keep this false until the time
    // limit and fail the test.
    return paths == std::set<std::string>{"/tracker/1", "/tracker/2", "/tracker/3", "/tracker/4"};
  };
  EXPECT_TRUE(runtime.runUntil(allFour, 10s));
  for (const ReceivedMessage& m : receiver.messages()) EXPECT_EQ(m.types, "ffffff");
}

}  // namespace
