// A thousand random edit sequences through the editor (add, remove, link, unlink, properties,
// undo, redo; one to three ops an edit) on a running graph whose socket client is connected to
// a peer on loopback and whose tracker takes records from a simulated one. After each sequence
// the graph saves, the file passes the check of `jhost check`, and loading it gives the same
// file again; a refused edit leaves the saved graph as it was. Run under the asan and tsan
// presets too: no crash, leak or race. The seed is printed with any failure; JHOST_EDIT_SEED
// sets another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "EditorTestGraph.h"
#include "JDebugChannel.h"
#include "JIntegerProperty.h"
#include "NetPeer.h"
#include "TemporaryCurrentFolder.h"

using namespace jhost;

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

constexpr int kSequences = 1000;

std::string baseGraph(int peerPort) {
  return R"G({"format": "jhost-graph", "version": 1, "modules": [
      {"name": "sim", "class": "JSimTrackerObj", "position": [40, 200],
       "content": {"stations": 2, "rate": 200, "chunk": 0, "seed": 5}},
      {"name": "tracker", "class": "JTrackerObj", "position": [240, 200], "content": {"numberSensors": 2}},
      {"name": "continuous", "class": "JToggleObj", "position": [200, 60], "content": {"value": 1}},
      {"name": "enable", "class": "JToggleObj", "position": [420, 60], "content": {"value": 1}},
      {"name": "net", "class": "JNetClientObj", "position": [460, 200],
       "content": {"address": "127.0.0.1", "port": )G" +
         std::to_string(peerPort) + R"G(, "N": 2}}],
    "links": [{"from": "tracker.command", "to": "sim.command"}, {"from": "sim.data", "to": "tracker.data"},
              {"from": "continuous.value", "to": "tracker.continuous data enabled"},
              {"from": "enable.value", "to": "net.enable(logical)"},
              {"from": "tracker.datablock", "to": "net.in-0"}]})G";
}

// The classes a random add picks from: none opens a device or a file of its own.
const char* const kAddable[] = {"JTimerObj", "JToggleObj", "JTrackerObj", "JNetClientObj", "JSimTrackerObj"};
// Modules the sequences keep (so that a live client and tracker are always there); their
// properties and links still change.
bool kept(const std::string& name) { return name == "net" || name == "tracker" || name == "sim"; }

class RandomEdits {
 public:
  RandomEdits(jtest::EditorGraph& graph, unsigned seed) : graph_(graph), random_(seed) {}

  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

  std::string anyModule(bool removable) {
    std::vector<std::string> names;
    for (const std::string& n : graph_.runtime().moduleNames()) {
      if (!removable || !kept(n)) names.push_back(n);
    }
    return names.empty() ? "nobody" : names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))];
  }
  std::string anyEnd(bool input) {
    const std::string name = anyModule(false);
    JModuleObj* module = graph_.runtime().find(name);
    const int ports = module == nullptr ? 0 : (input ? int(module->numInputs) : int(module->numOutputs));
    // Now and then a port beyond the last: the edit must be refused.
    int port = ports == 0 || pick(20) == 0 ? ports + pick(3) : pick(ports);
    // The live client's channel count is the peer's: it takes it again on every connect, on its
    // own thread, so nothing of the test may set it.
    if (input && name == "net" && port == 1) port = 0;
    return name + "." + std::to_string(port);
  }

  Json op() {
    switch (pick(7)) {
      case 0:
        if (graph_.runtime().moduleNames().size() < 14) {
          return {{"op", "add"}, {"class", kAddable[pick(5)]}, {"x", pick(800)}, {"y", pick(600)}};
        }
        [[fallthrough]];
      case 1: return {{"op", "remove"}, {"name", anyModule(true)}};
      case 2:
      case 3: return {{"op", "link"}, {"from", anyEnd(false)}, {"to", anyEnd(true)}};
      case 4: {
        const auto links = graph_.runtime().links();
        if (links.empty()) return {{"op", "move"}, {"name", anyModule(false)}, {"x", pick(500)}, {"y", pick(500)}};
        const JLinkObj* l = links[static_cast<std::size_t>(pick(static_cast<int>(links.size())))];
        return {{"op", "unlink"}, {"from", endText(l->from->name(), l->fromPort)}, {"to", endText(l->to->name(), l->toPort)}};
      }
      case 5: return setOp();
      default: return {{"op", "move"}, {"name", anyModule(false)}, {"x", pick(500)}, {"y", pick(500)}};
    }
  }

  // An integer property of some module, mostly within its range; never a text (a client's
  // host stays 127.0.0.1: no name look-ups in a test).
  Json setOp() {
    const std::string name = anyModule(false);
    JModuleObj* module = graph_.runtime().find(name);
    if (module == nullptr) return {{"op", "set"}, {"name", name}, {"properties", {{"x", 1}}}};
    JArray properties = module->getProperties();
    std::vector<JIntegerProperty*> integers;
    for (int i = 0; i < properties.size(); ++i) {
      auto* p = dynamic_cast<JIntegerProperty*>(&properties[i]);
      if (p != nullptr && !(name == "net" && p->getName() == "N")) integers.push_back(p);
    }
    if (integers.empty()) return {{"op", "set"}, {"name", name}, {"properties", {{"none", 1}}}};
    JIntegerProperty& p = *integers[static_cast<std::size_t>(pick(static_cast<int>(integers.size())))];
    // Ranges as wide as a toggle's would make every value a new state: stay near the low end.
    const long long max = std::min<long long>(p.max, static_cast<long long>(p.min) + 6);
    long long value = std::uniform_int_distribution<long long>(p.min, max)(random_);
    if (pick(15) == 0) value = static_cast<long long>(p.min) - 1;  // refused
    return {{"op", "set"}, {"name", name}, {"properties", {{p.getName().str(), value}}}};
  }

  // One action: an edit of one to three ops, an undo or a redo. A refusal is fine; what it
  // must not do is change the graph, even the order of its modules and links. Now and then a
  // taken edit is undone at once, which must give back the very file of before, and redone.
  void act() {
    const std::string before = graph_.saved();
    try {
      const int what = pick(10);
      if (what == 0) {
        graph_.editor().undo();
      } else if (what == 1) {
        graph_.editor().redo();
      } else {
        Json ops = Json::array();
        for (int n = 1 + pick(3); n > 0; --n) ops.push_back(op());
        graph_.editor().apply(parseEditOps({{"ops", ops}}));
        if (pick(4) == 0) {
          graph_.editor().undo();
          ASSERT_EQ(graph_.saved(), before) << "an undo left the graph otherwise than it was: " << ops.dump();
          graph_.editor().redo();
        }
      }
    } catch (const EditRefusal&) {
      ++refused;
      ASSERT_EQ(graph_.saved(), before) << "a refused edit changed the graph";
    }
  }

  int refused = 0;

 private:
  jtest::EditorGraph& graph_;
  std::mt19937 random_;
};

TEST(RandomEdits, ThousandSequencesOnALiveGraphEachSavingCheckingAndLoadingTheSame) {
  const char* given = std::getenv("JHOST_EDIT_SEED");
  const unsigned seed = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 20270103u;
  SCOPED_TRACE("seed " + std::to_string(seed) + " (JHOST_EDIT_SEED=" + std::to_string(seed) + " repeats it)");

  // The tracker reads its profile from the current folder.
  jtest::TemporaryCurrentFolder here("jhost-random-edit");
  std::ifstream profile(std::string(JHOST_SOURCE_DIR) + "/examples/polhemus.profile");
  std::stringstream profileText;
  profileText << profile.rdbuf();
  here.write("polhemus.profile", profileText.str());

  jnetpeer::PeerOptions options;
  options.port = 0;
  options.channels = 2;
  jnetpeer::NetPeer peer(options);
  const int port = peer.start();

  // Modules say much about settings beyond their ranges and connections refused; none of it
  // is the test's business.
  JDebugChannel::capture([](const std::string&, const std::string&) {});
  {
    jtest::EditorGraph graph(baseGraph(port));
    ASSERT_TRUE(graph.runtime().runUntil([&] { return !peer.clients().empty(); }, milliseconds(10000)))
        << "the socket client connects to the peer";

    RandomEdits edits(graph, seed);
    for (int sequence = 0; sequence < kSequences; ++sequence) {
      SCOPED_TRACE("sequence " + std::to_string(sequence));
      for (int n = 1 + edits.pick(6); n > 0; --n) {
        edits.act();
        if (::testing::Test::HasFatalFailure()) return;
      }
      graph.runtime().runFor(milliseconds(1));

      const std::string saved = graph.saved();
      Runtime checked;
      const std::vector<GraphFileError> problems = GraphFile::checkText(saved, "saved.json", checked);
      ASSERT_TRUE(problems.empty()) << problems.front().what() << "\n" << saved;
      ASSERT_EQ(GraphFile::saveText(checked), saved) << "loading the saved graph gives another";
    }
    EXPECT_GT(edits.refused, 0) << "the sequences should try refused edits too";
    EXPECT_LT(edits.refused, kSequences * 3) << "most edits should be taken";
    EXPECT_NE(graph.runtime().find("net"), nullptr);
  }
  JDebugChannel::toStderr();
  peer.stop();
}

}  // namespace
