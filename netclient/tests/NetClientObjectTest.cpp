// The module as an object: registration, ports, channel count, persistence, properties, copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <tuple>

#include "JBlockData.h"
#include "JBytesData.h"
#include "JClassRegistry.h"
#include "JContent.h"
#include "JContentJson.h"
#include "JIntegerData.h"
#include "PluginLoader.h"
#include "JIntegerProperty.h"
#include "JStringProperty.h"
#include "NetClientHarness.h"
#include "TestPeer.h"

using namespace jhost;

namespace jtest::net {
namespace {

// Checks what the module promises its host, on a bare object where that is enough and inside a
// harness where links, repaints or a live connection matter. The helper gathers the tags in port
// order, so one comparison covers both the number of ports and their names. Tests of restarts put
// a ProbedNetClient in the harness, whose counters tell how many workers ran and whether two ever
// overlapped. Where a connection is needed, a TestPeer listens and the module is pointed at its
// port before being enabled.
std::vector<std::string> tags(JNetClientObj& m, bool inputs) {
  std::vector<std::string> all;
  const int count = inputs ? m.numInputs : m.numOutputs;
  for (int p = 0; p < count; ++p) all.push_back((inputs ? m.inputTag(p) : m.outputTag(p)).str());
  return all;
}

TEST(NetClientObject, RegistersAtLoadAndTheLibraryLoads) {
  std::string error;
  ASSERT_TRUE(PluginLoader::loadLibrary(JNETCLIENT_PLUGIN_FILE, &error)) << error;
  ASSERT_TRUE(JClassRegistry::instance().contains("JNetClientObj"));
  auto module = JClassRegistry::instance().makeModule("JNetClientObj");
  ASSERT_NE(module, nullptr);
  EXPECT_STREQ(module->className(), "JNetClientObj");
}

TEST(NetClientObject, NewModuleHasThreeInputsOneOutputAndDefaults) {
  JNetClientObj m;
  EXPECT_EQ(tags(m, true), (std::vector<std::string>{"enable(logical)", "N(1-128)", "in-0"}));
  EXPECT_EQ(tags(m, false), (std::vector<std::string>{"out-0"}));
  EXPECT_EQ(m.inputType(0), JIntegerData::id);
  EXPECT_EQ(m.inputType(1), JIntegerData::id);
  EXPECT_EQ(m.inputType(2), JBytesData::id);
  EXPECT_EQ(m.outputType(0), JBlockData::id);
  EXPECT_EQ(m.address.str(), "localhost");
  EXPECT_EQ(m.port, 1024);
  EXPECT_EQ(m.N, 1);
  EXPECT_EQ(m.state, 0);
  // This is the number the next data message will carry, so it starts at 1 and the first send
  // moves it to 2.
  EXPECT_EQ(m.sendSequence, 1);
  EXPECT_EQ(m.ackSequence, 1);
  EXPECT_EQ(m.outputBlocks.size(), 1);
  EXPECT_FALSE(m.isWorkerAlive());
}

struct ChannelCase {
  int requested;
  int expected;
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.requested; }

class NetClientChannels : public ::testing::TestWithParam<ChannelCase> {};

// Requests are forced into 1 to 128, and the two fixed inputs come on top. A request for 200 gives
// N = 128 and 130 inputs, the last being port 129 with the tag in-127.
TEST_P(NetClientChannels, CountIsClampedAndPortsFollow) {
  JNetClientObj m;
  m.setChannels(GetParam().requested, 0);
  const int n = GetParam().expected;
  EXPECT_EQ(m.N, n);
  EXPECT_EQ(m.numInputs, n + 2);
  EXPECT_EQ(m.numOutputs, n);
  EXPECT_EQ(m.inputTag(n + 1).str(), "in-" + std::to_string(n - 1));
  EXPECT_EQ(m.outputTag(n - 1).str(), "out-" + std::to_string(n - 1));
  // Only a lower bound holds in general, because the block list keeps its length when the channel
  // count shrinks.
  EXPECT_GE(m.outputBlocks.size(), n);
}

INSTANTIATE_TEST_SUITE_P(Counts, NetClientChannels,
                         ::testing::Values(ChannelCase{0, 1}, ChannelCase{-5, 1}, ChannelCase{1, 1},
                                           ChannelCase{4, 4}, ChannelCase{128, 128},
                                           ChannelCase{200, 128}));

// Going from 8 channels to 2 leaves all eight slots in place, so slot 5 still has its block when
// the count returns to 8.
TEST(NetClientObject, ShrinkingKeepsBlocksAndGrowingBackAddsNone) {
  JNetClientObj m;
  m.setChannels(8, 0);
  m.outputBlocks.set(5, JBlock::fromString("kept"));
  m.setChannels(2, 0);
  EXPECT_EQ(m.outputBlocks.size(), 8);
  m.setChannels(8, 0);
  EXPECT_EQ(m.outputBlocks.size(), 8);
  EXPECT_EQ(static_cast<JBlock&>(m.outputBlocks[5]).str(), "kept");
}

TEST(NetClientObject, SettingTheSameCountRepaintsNothingAndANewCountRepaintsOnce) {
  NetClientHarness h(nullptr, 3);
  int repaints = 0;
  // The comparison adds 1 for the module under test and 0 for the source or the sink, whose
  // repaints must not count.
  h.runtime.setRepaintObserver([&](JModuleObj& m, const JFRect&) { repaints += &m == h.net; });
  h.net->setChannels(3, 1);
  EXPECT_EQ(repaints, 0);
  h.net->setChannels(5, 1);
  EXPECT_EQ(repaints, 1);
  // The observer refers to a local that is destroyed before the harness, so it has to be removed
  // while both still exist.
  h.runtime.setRepaintObserver(nullptr);
}

TEST(NetClientObject, WritesBaseContentThenAddressPortAndCount) {
  JNetClientObj m;
  m.port = 4321;
  m.setChannels(7, 0);
  JOutputStream out;
  m.writeContent(out);
  std::vector<std::string> keys;
  for (auto& item : contentJson(out).items()) keys.push_back(item.key());
  ASSERT_GE(keys.size(), 3u);
  // Comparing just the last three keys leaves the base class free to write whatever it needs in
  // front of them.
  EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()),
            (std::vector<std::string>{"address", "port", "N"}));
  EXPECT_EQ(contentJson(out)["port"], 4321);
  EXPECT_EQ(contentJson(out)["N"], 7);

  JNetClientObj restored;
  JDictionary in(out);
  restored.readContent(in);
  EXPECT_EQ(restored.address.str(), "localhost");
  EXPECT_EQ(restored.port, 4321);
  EXPECT_EQ(restored.N, 7);
}

// Missing keys are not treated alike: the address keeps its current value, the port becomes 0 and
// the count ends at its lower bound of 1. The second read, from an empty dictionary, shows that
// the earlier 5 does not survive.
TEST(NetClientObject, RestoringOnlyACountLeavesTheAddressAndZeroesThePort) {
  JNetClientObj m;
  m.address = JString("peer.example");
  JJsonDictionary in(nlohmann::ordered_json{{"N", 5}});
  m.readContent(in);
  EXPECT_EQ(m.N, 5);
  EXPECT_EQ(m.port, 0);
  EXPECT_EQ(m.address.str(), "peer.example");
  JDictionary empty;
  m.readContent(empty);
  EXPECT_EQ(m.N, 1);
}

TEST(NetClientObject, PropertyListEndsWithAddressPortAndCount) {
  JNetClientObj m;
  JArray list = m.getProperties();
  ASSERT_GE(list.size(), 3);
  const int n = list.size();
  // Casting to a reference throws when the type is wrong, so a property of another kind in this
  // place fails the test. Counting from the end keeps the test independent of how many properties
  // the base lists first.
  auto& host = dynamic_cast<JStringProperty&>(list[n - 3]);
  auto& port = dynamic_cast<JIntegerProperty&>(list[n - 2]);
  auto& count = dynamic_cast<JIntegerProperty&>(list[n - 1]);
  EXPECT_EQ(host.getName().str(), "hostName/IPaddress");
  EXPECT_EQ(host.getValue().str(), "localhost");
  EXPECT_EQ(port.getName().str(), "port");
  EXPECT_EQ(std::make_tuple(port.value, port.min, port.max), std::make_tuple(1024, 1024, 5000));
  EXPECT_EQ(count.getName().str(), "N");
  EXPECT_EQ(std::make_tuple(count.value, count.min, count.max), std::make_tuple(1, 1, 128));
}

// The last field is the result expected from setProperty: 1 when the module takes the name, 0 when
// it does not.
struct PropertyCase {
  const char* name;
  const char* value;
  unsigned char taken;
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.name << '=' << c.value; }

class NetClientProperty : public ::testing::TestWithParam<PropertyCase> {};

// Every property the base does not take stops the connection and, while enabled, starts it again;
// only the module's three are taken, repainted and applied.
TEST_P(NetClientProperty, StopsAppliesAndRestartsWhileEnabled) {
  // Declared before the harness, so the peer is destroyed after the module that is connected to
  // it.
  TestPeer peer;
  NetClientHarness h(std::make_unique<ProbedNetClient>(), 1);
  auto* probe = static_cast<ProbedNetClient*>(h.net);
  h.target(peer.port());
  h.enable(1);
  ASSERT_TRUE(h.waitForState(2));
  h.sendData(0, "x");
  // One message moves the number on to 2, so that finding 1 after the edit proves the connection
  // was closed in between.
  ASSERT_EQ(h.net->sendSequence, 2);
  // Drops the repaints made while connecting, otherwise the first one recorded would not be the
  // one from the close.
  h.clearRepaints();

  const PropertyCase c = GetParam();
  EXPECT_EQ(setProperty(*h.net, c.name, c.value), c.taken);
  EXPECT_EQ(h.net->sendSequence, 1);  // the close in between
  EXPECT_TRUE(h.runUntil([&] { return probe->runs == 2; }));  // opened again
  // A maximum of 1 over two runs means the old worker had ended before the new one began.
  EXPECT_EQ(probe->mostRunning, 1);
  const auto repaints = h.repaintStates();
  ASSERT_FALSE(repaints.empty());
  EXPECT_EQ(repaints.front(), 0);  // the close's repaint, before anything else
  const std::string name = c.name;
  if (name == "port") {
    EXPECT_EQ(h.net->port, 4999);
  } else if (name == "hostName/IPaddress") {
    EXPECT_EQ(h.net->address.str().substr(0, 4), "127.");
  }
  // After a new port or address nothing need be listening at the target, so for those the started
  // worker is proof enough. With "N" and "colour" the target is unchanged, and the same peer must
  // see a second connection.
  if (std::string(c.name) != "port" && std::string(c.name) != "hostName/IPaddress") {
    EXPECT_TRUE(h.waitForState(2));  // started again against the same peer
    EXPECT_TRUE(peer.waitForConnections(2));
  }
}

INSTANTIATE_TEST_SUITE_P(Names, NetClientProperty,
                         ::testing::Values(PropertyCase{"port", "4999", 1}, PropertyCase{"N", "9", 1},
                                           PropertyCase{"hostName/IPaddress", "127.0.0.2", 1},
                                           PropertyCase{"colour", "blue", 0}));

// With no enable sent, each value is applied and no worker is ever started.
TEST(NetClientObject, PropertyChangeWhileDisabledOnlyApplies) {
  NetClientHarness h(std::make_unique<ProbedNetClient>(), 1);
  EXPECT_EQ(setProperty(*h.net, "port", "2000"), 1);
  EXPECT_EQ(h.net->port, 2000);
  EXPECT_EQ(setProperty(*h.net, "N", "9"), 1);
  EXPECT_EQ(h.net->N, 9);
  EXPECT_EQ(setProperty(*h.net, "hostName/IPaddress", "10.1.2.3"), 1);
  EXPECT_EQ(h.net->address.str(), "10.1.2.3");
  EXPECT_EQ(static_cast<ProbedNetClient*>(h.net)->runs, 0);
}

// 256 is 0x100: as a whole it is nonzero and enables the module, but its low byte is 0, and that
// byte decides whether an edit is followed by a restart. The port is set to the value it already
// has, so even an edit that changes nothing closes the connection.
TEST(NetClientObject, EnableValueWithZeroLowByteDoesNotRestartAfterAProperty) {
  TestPeer peer;
  NetClientHarness h(std::make_unique<ProbedNetClient>(), 1);
  h.target(peer.port());
  h.enable(256);  // nonzero: enables
  ASSERT_TRUE(h.waitForState(2));
  EXPECT_EQ(setProperty(*h.net, "port", std::to_string(peer.port())), 1);
  EXPECT_EQ(h.net->state, 0);
  EXPECT_EQ(static_cast<ProbedNetClient*>(h.net)->runs, 1);
}

TEST(NetClientObject, AnInputWithALinkRefusesASecond) {
  NetClientHarness h(nullptr, 1);
  // With one channel the harness has linked enable, count and in-0, so ports 0 to 2 are all taken.
  // Raising the count to 2 adds port 3, which has no link yet and accepts one.
  for (int port = 0; port < 3; ++port) EXPECT_EQ(h.net->inputAllowed(port), 0) << port;
  h.net->setChannels(2, 0);
  EXPECT_EQ(h.net->inputAllowed(3), 1);
  EXPECT_THROW(h.runtime.link("source", 0, "net", 0), RuntimeError);
}

TEST(NetClientObject, CloneHasItsOwnBlocksAndLockAndStartsIdle) {
  // The greeting is a single byte holding the channel count, 2 here, to match the two channels of
  // the harness.
  TestPeer peer(TestPeer::Options{std::string(1, '\x02')});
  NetClientHarness h(nullptr, 2);
  h.target(peer.port());
  h.net->outputBlocks.set(1, JBlock::fromString("mine"));
  h.enable(1);
  ASSERT_TRUE(h.waitForState(2));

  // Cloned while the source is connected, to show that the copy takes over the settings and block
  // contents but neither the state nor the worker.
  std::unique_ptr<JObject> object(h.net->clone());
  auto* copy = dynamic_cast<JNetClientObj*>(object.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->state, 0);
  EXPECT_FALSE(copy->isWorkerAlive());
  EXPECT_EQ(copy->N, 2);
  EXPECT_EQ(copy->port, h.net->port.load());
  // Were any of these three shared, resetting or destroying the copy below could reach into the
  // source's live connection.
  EXPECT_FALSE(copy->outputBlocks.sharesReferentWith(h.net->outputBlocks));
  EXPECT_FALSE(copy->lock.sharesReferentWith(h.net->lock));
  EXPECT_FALSE(copy->socket.sharesReferentWith(h.net->socket));
  EXPECT_EQ(static_cast<JBlock&>(copy->outputBlocks[1]).str(), "mine");

  // The copy's reset and destruction leave the source's connection and blocks alone.
  copy->reset();
  // This destroys the copy, unlike the module's own reset just before it, and leaves the pointer
  // dangling.
  object.reset();
  EXPECT_EQ(h.net->state, 2);
  EXPECT_EQ(static_cast<JBlock&>(h.net->outputBlocks[1]).str(), "mine");
  h.sendData(0, "still");
  // The message is 4 header bytes (two for the length, then sequence and channel) and the 5 bytes
  // of "still", so its arrival shows the source's socket still works.
  EXPECT_TRUE(peer.waitForBytes(4 + 5));
}

}  // namespace
}  // namespace jtest::net
