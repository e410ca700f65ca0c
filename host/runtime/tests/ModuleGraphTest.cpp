/*
 * Checks how ModuleGraph names, orders and links modules, and what a caller still holds once a
 * link or module has gone. A fixture builds a small graph of one source and two sinks; the tests
 * on it link, unlink, remove or reorder, then compare counts, output lists, places and refusal
 * texts. CountingHost gives the modules the same link counts that the tests read from the graph
 * directly. Output snapshots are taken before a change, because they must stay readable after it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "JIntegerData.h"
#include "JTestSupport.h"
#include "ModuleGraph.h"

using namespace jhost;

namespace {

// Answers link counts from the graph, as the runtime does.
class CountingHost : public JModuleHost {
 public:
  explicit CountingHost(const ModuleGraph& graph) : graph_(graph) {}
  void broadcast(JModuleObj&, int) override {}
  void repaint(JModuleObj&, const JFRect&) override {}
  int linkCount(const JModuleObj& module, bool input, int port) const override {
    return graph_.linkCount(module, input, port);
  }

 private:
  // Held by reference, not owned: the graph has to outlive every call to linkCount.
  const ModuleGraph& graph_;
};

struct SplitCase {
  const char* spec;
  bool valid;
  const char* module;
  const char* port;
};

// Both sides of the dot must be non-empty, and later dots stay in the port: "a.b.c" gives module
// "a" and port "b.c".
TEST(ModuleGraphTest, NamePortSpecsSplitAtTheFirstDot) {
  const SplitCase cases[] = {
      {"a.0", true, "a", "0"},       {"timer.tick", true, "timer", "tick"},
      {"a.b.c", true, "a", "b.c"},  {"a", false, "", ""},
      {".0", false, "", ""},        {"a.", false, "", ""},
      {"", false, "", ""},          {".", false, "", ""},
  };
  for (const SplitCase& c : cases) {
    ModuleGraph::EndSpec end;
    ASSERT_EQ(ModuleGraph::splitEnd(c.spec, &end), c.valid) << c.spec;
    if (!c.valid) continue;
    EXPECT_EQ(end.module, c.module) << c.spec;
    EXPECT_EQ(end.port, c.port) << c.spec;
  }
}

// The graph owns the modules; src, a and b are plain pointers into it, valid until the module is
// removed and its returned owner is gone. src has outputs 0 and 1, and each sink has the single
// input 0.
class ModuleGraphLinks : public testing::Test {
 protected:
  ModuleGraphLinks() : host(graph) {
    src = &graph.add("src", std::make_unique<JTestSourceObj>(std::vector<int>{JIntegerData::id, JIntegerData::id}), &host);
    a = &graph.add("a", std::make_unique<JTestSinkObj>(), &host);
    b = &graph.add("b", std::make_unique<JTestSinkObj>(), &host);
  }
  int count(JModuleObj* module, bool input, int port) const { return graph.linkCount(*module, input, port); }

  // Declared before host, so it is already constructed when host takes its reference.
  ModuleGraph graph;
  CountingHost host;
  JModuleObj* src;
  JModuleObj* a;
  JModuleObj* b;
};

TEST_F(ModuleGraphLinks, CountsAndOutputListsFollowLinkingUnlinkingAndRemoval) {
  JLinkObj& toA = graph.link(*src, 0, *a, 0);
  graph.link(*src, 0, *b, 0);
  graph.link(*src, 1, *a, 0);
  EXPECT_EQ(count(src, false, 0), 2);
  EXPECT_EQ(count(src, false, 1), 1);
  EXPECT_EQ(count(a, true, 0), 2);
  EXPECT_EQ(count(b, true, 0), 1);

  const LinkSnapshot before = graph.outputLinks(*src, 0, true);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->size(), 2u);
  EXPECT_EQ((*before)[0]->link.to, a) << "in the order made";
  EXPECT_EQ((*before)[1]->link.to, b);

  ASSERT_TRUE(graph.unlink(toA));
  EXPECT_FALSE(graph.unlink(toA)) << "no longer a link of the graph";
  EXPECT_EQ(before->size(), 2u) << "a snapshot taken stays as it was";
  EXPECT_TRUE((*before)[0]->removed.load()) << "and tells its holder the link is gone";
  EXPECT_EQ(graph.outputLinks(*src, 0, true)->size(), 1u);
  EXPECT_EQ(count(a, true, 0), 1);

  // Ownership comes back to the caller, which keeps the pointer a valid for the comparison.
  // Removal also ends src.1 -> a, so only src.0 -> b is left.
  std::unique_ptr<JModuleObj> removed = graph.remove("a");
  ASSERT_EQ(removed.get(), a);
  EXPECT_EQ(count(src, false, 1), 0);
  // An output without links yields null, not an empty list, so a holder has to test the snapshot
  // before using it.
  EXPECT_EQ(graph.outputLinks(*src, 1, true), nullptr);
  EXPECT_EQ(graph.find("a"), nullptr);
  EXPECT_EQ(graph.moduleNames(), (std::vector<std::string>{"src", "b"}));
  ASSERT_EQ(graph.links().size(), 1u);
  EXPECT_EQ(graph.links()[0]->to, b);
}

// An empty string means the link may be made. Only the same pair of ends is a duplicate: with
// src.0 -> a linked, src.0 -> b is still free. Ports count from zero, so 2 is just past src's two
// outputs.
TEST_F(ModuleGraphLinks, RefusalNamesADuplicateBeforeWhatThePortsSay) {
  EXPECT_EQ(graph.refusal(*src, 0, *a, 0), "");
  graph.link(*src, 0, *a, 0);
  EXPECT_EQ(graph.refusal(*src, 0, *a, 0), "these ports are already linked");
  EXPECT_EQ(graph.refusal(*src, 0, *b, 0), "");
  EXPECT_EQ(graph.refusal(*src, 2, *b, 0), "'src' has no output 2 (it has 2)");
  EXPECT_EQ(graph.refusal(*src, 0, *b, 1), "'b' has no input 1 (it has 1)");
}

// A dotted name could not be addressed, as "x.y.0" would split into module "x" and port "y.0".
TEST_F(ModuleGraphLinks, NamesAreRefusedWhenEmptyDottedOrTaken) {
  for (const char* name : {"", "x.y", "src"}) {
    EXPECT_THROW(graph.add(name, std::make_unique<JTestSinkObj>(), &host), RuntimeError) << name;
  }
  EXPECT_EQ(graph.moduleCount(), 3u);
}

TEST_F(ModuleGraphLinks, TakeAllHandsBackEveryModuleInOrderAndEndsEveryLink) {
  graph.link(*src, 0, *a, 0);
  // Taken first, as the removed flag can be read only through a snapshot once the graph is empty.
  const LinkSnapshot held = graph.outputLinks(*src, 0, true);
  auto modules = graph.takeAll();
  ASSERT_EQ(modules.size(), 3u);
  EXPECT_EQ(modules[0].first, "src");
  EXPECT_EQ(modules[2].first, "b");
  EXPECT_TRUE((*held)[0]->removed.load());
  EXPECT_EQ(graph.moduleCount(), 0u);
  EXPECT_TRUE(graph.links().empty());
}

}  // namespace

TEST_F(ModuleGraphLinks, AModuleOrLinkPutAtAPlaceStandsThereInEachOrder) {
  graph.add("first", std::make_unique<JTestSinkObj>(), &host, 0);
  // A place past the end appends, so 99 puts this module last.
  graph.add("beyond", std::make_unique<JTestSinkObj>(), &host, 99);
  EXPECT_EQ(graph.moduleNames(), (std::vector<std::string>{"first", "src", "a", "b", "beyond"}));
  EXPECT_EQ(graph.positionOf("a"), 2u);
  EXPECT_EQ(graph.positionOf("nobody"), ModuleGraph::kLast);

  graph.link(*src, 0, *a, 0);
  graph.link(*src, 0, *b, 0);
  LinkPlace place;
  place.order = 0;     // first among all links
  place.onOutput = 1;  // between the two links of src's output 0
  place.onInput = 0;   // before a's other link
  JLinkObj& between = graph.link(*src, 1, *a, 0, place);
  EXPECT_EQ(graph.links()[0], &between);
  const LinkPlace at = graph.placeOf(between);
  EXPECT_EQ(at.order, 0u);
  EXPECT_EQ(at.onOutput, 0u) << "src's output 1 has this link alone: a place beyond its end is its end";
  EXPECT_EQ(at.onInput, 0u);
  // Places are order, output, input. The links were between, src.0 -> a, src.0 -> b; this one goes
  // in at 2, ahead of src.0 -> b. It repeats that pair of ends, which link accepts although
  // refusal would name it.
  JLinkObj& second = graph.link(*src, 0, *b, 0, {2, 1, 0});
  const LinkSnapshot out = graph.outputLinks(*src, 0, true);
  ASSERT_EQ(out->size(), 3u);
  EXPECT_EQ(&(*out)[1]->link, &second) << "delivered second on src's output 0";
  EXPECT_EQ(graph.links()[2], &second);
  EXPECT_EQ(graph.placeOf(second).onInput, 0u);
  graph.unlink(second);
  EXPECT_EQ(graph.placeOf(second).order, LinkPlace::kLast) << "no longer a link of the graph";
}
