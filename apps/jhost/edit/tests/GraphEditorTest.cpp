// The editor on a running graph: edits applied live and all or nothing, each one undone and
// redone as one step, ports that go away taking their links, and the graph saved into and
// opened from its own folder only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "EditorTestGraph.h"
#include "JTestSupport.h"
#include "NetPeer.h"

using namespace jhost;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using jtest::EditorGraph;

// The start of most tests here: three modules and one link, from the switch to the clock's input
// 0. The clock's output is left free, so that a test can link clock.0 to out.int-0 itself.
const char* const kTimerAndPrinter = R"({"format": "jhost-graph", "version": 1,
  "modules": [{"name": "clock", "class": "JTimerObj", "position": [10, 20], "content": {"period": 50}},
              {"name": "out", "class": "JPrinterObj", "position": [200, 20]},
              {"name": "switch", "class": "JToggleObj", "position": [10, 120], "content": {"value": 7}}],
  "links": [{"from": "switch.value", "to": "clock.0"}]})";

// Neither add gives a name, so the editor picks "timer" and then "timer-2". The link in the same
// edit already uses "timer", which works only because the ops take effect in order.
TEST(GraphEditor, AddsStartedModulesUnderFreeNamesAndUndoesAndRedoesThemAsOneStep) {
  EditorGraph graph(kTimerAndPrinter);
  const std::string before = graph.saved();
  const GraphEditor::Outcome added = graph.apply(R"([{"op":"add","class":"JTimerObj","x":5,"y":6},
      {"op":"add","class":"JTimerObj","x":50,"y":6,"properties":{"period":250}},
      {"op":"link","from":"timer.0","to":"out.int-0"}])");
  EXPECT_THAT(added.names, ElementsAre("timer", "timer-2"));
  // Three ops raise the revision by one, from 0 to 1: it counts edits and not ops.
  EXPECT_EQ(added.revision, 1u);
  ASSERT_NE(graph.runtime().find("timer-2"), nullptr);
  EXPECT_THAT(graph.saved(), HasSubstr("\"period\": 250"));
  // One link came with the graph and one was made by this edit.
  EXPECT_EQ(graph.runtime().links().size(), 2u);
  EXPECT_TRUE(graph.editor().dirty());

  const std::string after = graph.saved();
  graph.editor().undo();
  EXPECT_EQ(graph.saved(), before) << "one undo takes back the whole edit";
  graph.editor().redo();
  EXPECT_EQ(graph.saved(), after);
  // The only undone edit has been redone, so there is nothing left to redo, and that is a refusal
  // rather than a silent no-op.
  EXPECT_THROW(graph.editor().redo(), EditRefusal);
}

struct RefusedEdit {
  const char* what;
  const char* ops;
  const char* reason;
};

// Some cases put a valid step before the bad one: module "t" is added before the link to "ghost",
// and period 70 is valid before "nope" is reached. They show that the part already done is taken
// back too.
const RefusedEdit kRefusedEdits[] = {
    {"a module that is gone", R"([{"op":"move","name":"nobody","x":1,"y":2}])", "no module named 'nobody'"},
    {"a later op refused after an add", R"([{"op":"add","class":"JTimerObj","name":"t","x":0,"y":0},
        {"op":"link","from":"t.0","to":"ghost.0"}])", "no module named 'ghost'"},
    {"an unknown class", R"([{"op":"add","class":"JTimerObjj","x":0,"y":0}])", "did you mean 'JTimerObj'"},
    {"a name in use", R"([{"op":"add","class":"JTimerObj","name":"clock","x":0,"y":0}])", "already has a module named 'clock'"},
    {"a rename onto a name in use", R"([{"op":"rename","name":"clock","to":"out"}])", "already has a module named 'out'"},
    {"a port it does not have", R"([{"op":"link","from":"clock.9","to":"out.int-0"}])", "'clock' has no output '9'"},
    {"a link made twice", R"([{"op":"link","from":"switch.value","to":"clock.0"}])", "already linked"},
    {"a link that is not there", R"([{"op":"unlink","from":"clock.0","to":"out.int-0"}])", "there is no link"},
    {"a property out of range", R"([{"op":"set","name":"clock","properties":{"period":0}}])", "out of range"},
    {"a property of the wrong kind", R"([{"op":"set","name":"out","properties":{"prefix":5}}])", "not a text"},
    {"a property it does not have", R"([{"op":"set","name":"clock","properties":{"perod":5}}])", "did you mean 'period'"},
    {"a property after a taken one", R"([{"op":"set","name":"clock","properties":{"period":70, "nope":1}}])", "no property 'nope'"},
    {"a recorder's file outside the folder",
     R"([{"op":"add","class":"JRecorderObj","x":0,"y":0,"properties":{"file":"../escape.jhrec"}}])", "leaves the graph's folder"},
    {"a replayer's file elsewhere", R"([{"op":"add","class":"JReplayerObj","x":0,"y":0,"properties":{"file":"/etc/passwd"}}])",
     "outside the graph's folder"},
    {"a serial port that is a file elsewhere", R"([{"op":"add","class":"JSerialObj","x":0,"y":0,"properties":{"port":"/etc/hosts"}}])",
     "outside the graph's folder"},
};

void PrintTo(const RefusedEdit& c, std::ostream* os) { *os << c.what; }

class RefusedEdits : public ::testing::TestWithParam<RefusedEdit> {};

// Each case gets a graph of its own, so the revision must still be 0 and the undo history empty
// afterwards, whatever other cases did.
TEST_P(RefusedEdits, ChangeNothingAndSayWhy) {
  const RefusedEdit& c = GetParam();
  EditorGraph graph(kTimerAndPrinter);
  const std::string before = graph.saved();
  EXPECT_THAT(graph.refusal(c.ops), HasSubstr(c.reason)) << c.what;
  EXPECT_EQ(graph.saved(), before) << c.what;
  EXPECT_EQ(graph.editor().revision(), 0u);
  EXPECT_THROW(graph.editor().undo(), EditRefusal) << "a refused edit is no undo step";
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedEdits, ::testing::ValuesIn(kRefusedEdits));

// With two sensors the second one's x is output 8, which is why the link written as "tracker.x-2"
// is reported as "tracker.8 -> out.1". Going down to one sensor drops that port, while the link
// from the first x stays.
TEST(GraphEditor, ASensorCountThatDropsPortsRemovesTheirLinksAndUndoPutsThemBack) {
  EditorGraph graph(R"({"format": "jhost-graph", "version": 1,
    "modules": [{"name": "tracker", "class": "JTrackerObj", "content": {"numberSensors": 2}},
                {"name": "out", "class": "JPrinterObj", "content": {"integers": 2}}],
    "links": [{"from": "tracker.x", "to": "out.int-0"}, {"from": "tracker.x-2", "to": "out.int-1"}]})");
  const std::string before = graph.saved();
  const GraphEditor::Outcome outcome = graph.apply(R"([{"op":"set","name":"tracker","properties":{"numberSensors":1}}])");
  EXPECT_THAT(outcome.removedLinks, ElementsAre("tracker.8 -> out.1"));
  EXPECT_THAT(outcome.message, HasSubstr("tracker.8 -> out.1"));
  EXPECT_EQ(graph.runtime().links().size(), 1u);
  graph.editor().undo();
  EXPECT_EQ(graph.saved(), before);
}

TEST(GraphEditor, ModulesAnEditDoesNotNameKeepTheirState) {
  EditorGraph graph(kTimerAndPrinter);
  // The click turns the switch from 7 to 0. The value 0 checked further down could not come from
  // the loaded graph, so it shows that the live state survived the edit.
  ASSERT_TRUE(graph.editor().click("switch", 5, 5));
  graph.runtime().runPending();
  JModuleObj* toggle = graph.runtime().find("switch");
  // The move names "ticker", which exists only through the rename just before it in the same edit.
  graph.apply(R"([{"op":"add","class":"JTimerObj","x":5,"y":6},{"op":"remove","name":"out"},
      {"op":"rename","name":"clock","to":"ticker"},{"op":"move","name":"ticker","x":1,"y":1}])");
  EXPECT_EQ(graph.runtime().find("switch"), toggle) << "the same module, not a new one";
  EXPECT_THAT(graph.saved(), HasSubstr("\"value\": 0")) << "the click's value stays";
  // The two failures differ: a module that takes no clicks gives false, while a name no module
  // has, as "clock" after the rename, throws.
  EXPECT_FALSE(graph.editor().click("ticker", 0, 0)) << "a timer takes no clicks";
  EXPECT_THROW(graph.editor().click("clock", 0, 0), EditRefusal);
}

TEST(GraphEditor, RemoveAndItsUndoBringTheModuleBackWithItsSettingsAndLinks) {
  EditorGraph graph(kTimerAndPrinter);
  // Gives the clock a link on each side, in from the switch and out to the printer, so that
  // removing it must take both and undo must restore both.
  graph.apply(R"([{"op":"link","from":"clock.0","to":"out.int-0"}])");
  const std::string before = graph.saved();
  graph.apply(R"([{"op":"remove","name":"clock"}])");
  EXPECT_EQ(graph.runtime().find("clock"), nullptr);
  EXPECT_TRUE(graph.runtime().links().empty());
  graph.editor().undo();
  EXPECT_THAT(graph.saved(), HasSubstr("\"period\": 50"));
  EXPECT_EQ(graph.runtime().links().size(), 2u);
  EXPECT_EQ(graph.saved(), before);
}

// Modules in the middle of the order, an output with several links (delivered in their order),
// links on both sides of the ones that go: undo puts each module and link back where it stood.
TEST(GraphEditor, UndoOfARemovalPutsModulesAndLinksBackWhereTheyStood) {
  // Output a.value feeds b, c and d, and each of these feeds e. Removing c therefore takes the
  // second and the fifth of the six links, one from the middle of each group, and putting them
  // back at the end would change the saved text.
  EditorGraph graph(R"({"format": "jhost-graph", "version": 1,
    "modules": [{"name": "a", "class": "JToggleObj", "position": [0, 0], "content": {"value": 1}},
                {"name": "b", "class": "JTimerObj", "position": [100, 0]},
                {"name": "c", "class": "JTimerObj", "position": [200, 0]},
                {"name": "d", "class": "JTimerObj", "position": [300, 0]},
                {"name": "e", "class": "JPrinterObj", "position": [400, 0], "content": {"integers": 3}}],
    "links": [{"from": "a.value", "to": "b.0"}, {"from": "a.value", "to": "c.0"}, {"from": "a.value", "to": "d.0"},
              {"from": "b.0", "to": "e.int-0"}, {"from": "c.0", "to": "e.int-1"}, {"from": "d.0", "to": "e.int-2"}]})");
  const std::string before = graph.saved();
  // The modules a's output delivers to, in the output's own order.
  const auto deliveryOrder = [&] {
    // Keyed by the link's place on the output, the map sorts by delivery order, whatever order
    // links() lists them in.
    std::map<std::size_t, std::string> byPlace;
    for (const JLinkObj* l : graph.runtime().links()) {
      if (l->from->name() == "a") byPlace[graph.runtime().placeOf(*l).onOutput] = l->to->name();
    }
    std::string order;
    for (const auto& [place, name] : byPlace) order += name;
    return order;
  };
  struct Case {
    const char* what;
    const char* ops;
  };
  // The cases share one graph, so each starts from what the one before it restored.
  const Case cases[] = {
      {"one module in the middle", R"([{"op":"remove","name":"c"}])"},
      {"two, the later first", R"([{"op":"remove","name":"d"},{"op":"remove","name":"b"}])"},
      {"the first module, whose links come first", R"([{"op":"remove","name":"a"}])"},
      {"a link between two others", R"([{"op":"unlink","from":"a.0","to":"c.0"}])"},
      {"a removal, then a refused op: the edit taken back", R"([{"op":"remove","name":"b"},{"op":"remove","name":"nobody"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      graph.apply(c.ops);
      // Skipped when apply throws, as in the last case, where the editor has already taken the
      // edit back. Every case then has to pass the same two checks below.
      graph.editor().undo();
    } catch (const EditRefusal&) {
      // taken back at once
    }
    EXPECT_EQ(graph.saved(), before);
    EXPECT_EQ(deliveryOrder(), "bcd") << "the output's links in their order of delivery";
  }
  // Places count from 0: this link is second in the graph and second on a's output, but the only
  // one on c's input, hence 1, 1 and 0.
  const LinkPlace second = graph.runtime().placeOf(*graph.runtime().links()[1]);
  EXPECT_EQ(second.order, 1u);
  EXPECT_EQ(second.onOutput, 1u) << "a.value -> c.0 is the second link of a's output";
  EXPECT_EQ(second.onInput, 0u);
}

TEST(GraphEditor, AStartUpThatThrowsIsRefusedAndLeavesNoModule) {
  EditorGraph graph(kTimerAndPrinter);
  // Without this the add would be refused as an unknown class and the start-up never tried.
  JClassRegistry::instance().add(std::make_unique<jtest::ThrowingStartObj>());
  const std::string before = graph.saved();
  // The module throws a std::runtime_error, while refusal() catches only EditRefusal, so this also
  // checks that the editor turns the one into the other.
  EXPECT_THAT(graph.refusal(R"([{"op":"add","class":"ThrowingStartObj","x":0,"y":0}])"), HasSubstr("failed to start"));
  EXPECT_EQ(graph.saved(), before);
}

TEST(GraphEditor, LinkQuestionsAnswerAsTheLinkWouldBeTaken) {
  EditorGraph graph(kTimerAndPrinter);
  EXPECT_EQ(graph.editor().linkRefusal("clock.0", "out.int-0"), "");
  // The graph file calls this output "switch.value". Asking with its number must find the same
  // link, so ports are compared after they are resolved and not as text.
  EXPECT_THAT(graph.editor().linkRefusal("switch.0", "clock.0"), HasSubstr("already linked"));
  EXPECT_THAT(graph.editor().linkRefusal("clock.0", "gone.0"), HasSubstr("no module named 'gone'"));
  const std::vector<std::string> targets = graph.editor().linkTargets("clock.0");
  EXPECT_THAT(targets, ::testing::Contains("out.0"));
  // Each target offered must also be accepted when asked about singly, or a page would offer links
  // that are then refused.
  for (const std::string& target : targets) EXPECT_EQ(graph.editor().linkRefusal("clock.0", target), "") << target;

  // Both faults are reported, the period out of range and the unknown name, instead of stopping at
  // the first.
  const auto errors = graph.editor().propertyErrors("clock", {{"period", 0}, {"nothing", 1}});
  EXPECT_EQ(errors.size(), 2u);
}

TEST(GraphEditor, SavesAtomicallyKeepingTheLastFileAndOpensOnlyInsideTheFolder) {
  EditorGraph graph(kTimerAndPrinter);
  const std::filesystem::path file = graph.folder().folder() / "graph.json";
  // An empty name means the graph's current file, here the "graph.json" the fixture gave the
  // editor.
  EXPECT_EQ(graph.editor().save(""), "graph.json");
  EXPECT_FALSE(graph.editor().dirty());
  // Read before the second save, which replaces graph.json; this text must then turn up in the
  // .bak file.
  std::ifstream first(file);
  std::stringstream firstText;
  firstText << first.rdbuf();
  graph.apply(R"([{"op":"move","name":"clock","x":99,"y":98}])");
  graph.editor().save("");
  std::ifstream backup(file.string() + ".bak");
  std::stringstream backupText;
  backupText << backup.rdbuf();
  EXPECT_EQ(backupText.str(), firstText.str()) << "the previous file is kept as .bak";
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

  EXPECT_THROW(graph.editor().save("../outside.json"), FolderRefusal);
  EXPECT_THROW(graph.editor().save("/tmp/outside.json"), FolderRefusal);
  // This path stays inside the folder and is refused for its name alone.
  EXPECT_THROW(graph.editor().save("notes.txt"), FolderRefusal);
  std::filesystem::create_symlink("/tmp", graph.folder().folder() / "away");
  EXPECT_THROW(graph.editor().save("away/x.json"), FolderRefusal) << "a link that leads out";

  EXPECT_EQ(graph.editor().save("copy.json"), "copy.json");
  // Removed after the copy was saved, so finding "out" again shows that open really replaced the
  // running graph.
  graph.apply(R"([{"op":"remove","name":"out"}])");
  graph.editor().open("copy.json");
  EXPECT_NE(graph.runtime().find("out"), nullptr);
  EXPECT_EQ(graph.editor().file(), "copy.json");
  EXPECT_THROW(graph.editor().undo(), EditRefusal) << "an opened graph has no history";

  // Valid JSON but no valid graph, so the refusal has to come from loading it and not from parsing
  // the text.
  std::ofstream(graph.folder().folder() / "broken.json") << "{\"format\": 1}";
  const std::string before = graph.saved();
  EXPECT_THROW(graph.editor().open("broken.json"), EditRefusal);
  EXPECT_EQ(graph.saved(), before) << "a file that does not load leaves the graph running";
}

TEST(GraphEditor, ARemovedSocketClientClosesItsConnectionAndItsUndoConnectsAgain) {
  jnetpeer::PeerOptions options;
  // Port 0 asks the system for a free port; start() returns the one to put into the graph.
  options.port = 0;
  options.channels = 1;
  jnetpeer::NetPeer peer(options);
  const int port = peer.start();
  // The G delimiter is needed because "net.enable(logical)" followed by a quote would end a plain
  // raw string early.
  EditorGraph graph(R"G({"format": "jhost-graph", "version": 1, "modules": [
      {"name": "enable", "class": "JToggleObj", "content": {"value": 1}},
      {"name": "net", "class": "JNetClientObj", "content": {"address": "127.0.0.1", "port": )G" +
                    std::to_string(port) + R"G(, "N": 1}}],
    "links": [{"from": "enable.value", "to": "net.enable(logical)"}]})G");
  const auto connected = [&] { return peer.counters().clientsActive == 1; };
  ASSERT_TRUE(graph.runtime().runUntil(connected, std::chrono::seconds(10))) << "the client connects";

  // Edits that do not name it leave its connection as it is.
  graph.apply(R"([{"op":"add","class":"JTimerObj","x":0,"y":0},{"op":"move","name":"net","x":50,"y":50},
      {"op":"rename","name":"enable","to":"switch"}])");
  graph.runtime().runFor(std::chrono::milliseconds(50));
  // Clients accepted is a running total: a connection dropped and made again would show 2 here,
  // even with one client active.
  EXPECT_EQ(peer.counters().clientsAccepted, 1u);
  EXPECT_EQ(peer.counters().clientsActive, 1u);

  graph.apply(R"([{"op":"remove","name":"net"}])");
  EXPECT_TRUE(jtest::eventually([&] { return peer.counters().clientsActive == 0; }))
      << "its connection is closed with it, at once";
  graph.editor().undo();
  // A link carries the next value its output announces, as any link does: the switch's.
  graph.apply(R"([{"op":"set","name":"switch","properties":{"value":1}}])");
  EXPECT_TRUE(graph.runtime().runUntil(connected, std::chrono::seconds(10))) << "put back, it connects again";
  // One connection from the start and one after the undo.
  EXPECT_EQ(peer.counters().clientsAccepted, 2u);
  peer.stop();
}

}  // namespace
