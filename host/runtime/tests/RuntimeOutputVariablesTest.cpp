// Output variables: a module with the JOutputVariables extension names the variable behind an
// output, and its links read that variable at the broadcast instead of calling access. The value
// must still be the one the variable had when broadcast was called, blocks over the module's
// memory must still be copied then, and outputs the module names no variable for keep their
// access.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JBlockData.h"
#include "JBytesData.h"
#include "JIntegerData.h"
#include "JOutputVariables.h"
#include "JTestSupport.h"
#include "Runtime.h"

namespace {

// Outputs: 0 integer and 1 block, each with a variable; 2 integer and 3 block without one
// (their access is called); 4 bytes over the module's own buffer, with a variable. access
// stores the same values and counts its calls per port.
class VariableSource : public JAddObj, public JOutputVariables {
 public:
  VariableSource() {
    numOutputs = 5;
    view = JBlock(sizeof buffer, buffer, JBlock::VIEW);
  }
  JObject* clone() const override { return new VariableSource(); }
  int outputType(int port) override {
    static constexpr int types[5] = {1, 3, 1, 3, 2};  // JIntegerData::id, JBlockData::id, ..., JBytesData::id
    return types[port];
  }
  void access(int port, JLinkObj&, const JDataType& data) override {
    ++accessCalls[static_cast<std::size_t>(port)];
    if (port == 0 || port == 2) data.setValue(number);
    if (port == 1 || port == 3) data.setValue(block);
    if (port == 4) data.setValue(view);
  }
  const int* integerOutputVariable(int port) override { return port == 0 ? &number : nullptr; }
  const JBlock* blockOutputVariable(int port) override {
    if (port == 1) return &block;
    return port == 4 ? &view : nullptr;
  }

  int number = 0;
  JBlock block;
  char buffer[4] = {'a', 'b', 'c', 'd'};
  JBlock view;
  std::array<int, 5> accessCalls{};
};

struct VariableGraph {
  VariableGraph() {
    source = static_cast<VariableSource*>(&runtime.add("src", std::make_unique<VariableSource>()));
    sink = static_cast<JTestSinkObj*>(&runtime.add(
        "sink", std::make_unique<JTestSinkObj>(std::vector<int>{JIntegerData::id, JBlockData::id, JIntegerData::id,
                                                               JBlockData::id, JBytesData::id})));
    for (int port = 0; port < 5; ++port) runtime.link("src", port, "sink", port);
  }
  Runtime runtime;
  VariableSource* source;
  JTestSinkObj* sink;
};

TEST(RuntimeOutputVariables, LinksReadTheNamedVariableAsItWasAtEachBroadcast) {
  VariableGraph g;
  VariableSource& s = *g.source;
  for (int value : {5, -6, 7}) {
    s.number = value;
    s.broadcast(0);
    s.broadcast(2);
  }
  s.number = 99;  // changed after the last broadcast: no link may see it
  s.block = JBlock::fromString("one");
  s.broadcast(1);
  s.broadcast(3);
  s.block = JBlock::fromString("two");
  s.broadcast(1);
  std::memcpy(static_cast<char*>(s.block), "TWO", 3);  // written in place after the broadcast
  s.broadcast(4);
  std::memcpy(s.buffer, "wxyz", 4);  // the view's memory, changed after its broadcast
  EXPECT_EQ(g.sink->count(), 0u) << "broadcasts outside a delivery are queued";
  g.runtime.runPending();

  EXPECT_EQ(g.sink->integers(0), (std::vector<int>{5, -6, 7}));
  EXPECT_EQ(g.sink->integers(2), (std::vector<int>{5, -6, 7}));
  EXPECT_EQ(g.sink->blocks(1), (std::vector<std::string>{"one", "TWO"}))
      << "an owning block is handed over as it is, as access hands it";
  EXPECT_EQ(g.sink->blocks(3), (std::vector<std::string>{"one"}));
  EXPECT_EQ(g.sink->blocks(4), (std::vector<std::string>{"abcd"})) << "a block over the module's memory is copied at the broadcast";
  EXPECT_EQ(s.accessCalls, (std::array<int, 5>{0, 0, 3, 1, 0})) << "access is called only for outputs without a variable";
}

TEST(RuntimeOutputVariables, AWorkersBroadcastsReadTheVariableOnItsOwnThreadInOrder) {
  VariableGraph g;
  constexpr int count = 500;
  std::thread worker([&] {
    for (int i = 1; i <= count; ++i) {
      g.source->number = i;  // the worker's own variable: only it writes and reads it
      g.source->broadcast(0);
    }
  });
  const bool all = g.runtime.runUntil([&] { return g.sink->count(0) == count; }, std::chrono::seconds(10));
  worker.join();
  ASSERT_TRUE(all) << g.sink->count(0) << " of " << count;
  std::vector<int> expected;
  for (int i = 1; i <= count; ++i) expected.push_back(i);
  EXPECT_EQ(g.sink->integers(0), expected);
}

// A worker that replaces its block variable and broadcasts it: the broadcast reads the handle
// without its guard, while the host thread copies the same handle meanwhile (a read through the
// guard), as a view or a link read outside a delivery would.
TEST(RuntimeOutputVariables, AWorkersBlockIsReadAtEachBroadcastWhileOtherThreadsCopyIt) {
  VariableGraph g;
  constexpr int count = 300;
  std::thread worker([&] {
    for (int i = 1; i <= count; ++i) {
      g.source->block = JBlock::fromString(std::to_string(i));
      g.source->broadcast(1);
    }
  });
  std::size_t copiedBytes = 0;
  const bool all = g.runtime.runUntil(
      [&] {
        const JBlock copy = g.source->block;
        copiedBytes += static_cast<std::size_t>(copy.size());
        return g.sink->count(1) == count;
      },
      std::chrono::seconds(10));
  worker.join();
  ASSERT_TRUE(all) << g.sink->count(1) << " of " << count;
  std::vector<std::string> expected;
  for (int i = 1; i <= count; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(g.sink->blocks(1), expected);
  EXPECT_GT(copiedBytes, 0u);
}

// Inside a delivery its broadcasts go depth first: output 0 a block it replaces for every
// value, output 1 a block over its own buffer, which it overwrites after each broadcast.
class BlockRelay : public JAddObj, public JOutputVariables {
 public:
  BlockRelay() {
    numInputs = 1;
    numOutputs = 2;
    view = JBlock(sizeof buffer, buffer, JBlock::VIEW);
  }
  int inputType(int) override { return JIntegerData::id; }
  int outputType(int) override { return JBlockData::id; }
  void access(int port, JLinkObj&, const JDataType& data) override { data.setValue(port == 0 ? block : view); }
  const JBlock* blockOutputVariable(int port) override { return port == 0 ? &block : &view; }
  void engine(int, JLinkObj& link) override {
    int n = 0;
    link.access(JIntegerData(n));
    block = JBlock::fromString("v" + std::to_string(n));
    broadcast(0);
    std::memcpy(buffer, std::to_string(n % 10).c_str(), 1);
    broadcast(1);
    std::memcpy(buffer, "#", 1);  // changed after the broadcast: no reader may see it
  }
  JBlock block;
  char buffer[1] = {'-'};
  JBlock view;
};

// Keeps every block it is handed, as a module keeps the variable its link data lies over.
class KeepingSink : public JAddObj {
 public:
  KeepingSink() { numInputs = 2; }
  int inputType(int) override { return JBlockData::id; }
  void engine(int port, JLinkObj& link) override {
    JBlock got;
    link.access(JBlockData(got));
    kept[static_cast<std::size_t>(port)].push_back(got);
  }
  std::vector<std::string> texts(int port) const {
    std::vector<std::string> out;
    for (const JBlock& b : kept[static_cast<std::size_t>(port)]) out.push_back(b.str());
    return out;
  }
  std::array<std::vector<JBlock>, 2> kept;
};

TEST(RuntimeOutputVariables, DepthFirstBlocksKeepTheValueOfTheirBroadcast) {
  Runtime runtime;
  auto& feed = static_cast<JTestSourceObj&>(runtime.add("feed", std::make_unique<JTestSourceObj>()));
  auto& relay = static_cast<BlockRelay&>(runtime.add("relay", std::make_unique<BlockRelay>()));
  auto& sink = static_cast<KeepingSink&>(runtime.add("sink", std::make_unique<KeepingSink>()));
  runtime.link("feed", 0, "relay", 0);
  runtime.link("relay", 0, "sink", 0);
  runtime.link("relay", 1, "sink", 1);
  for (int n : {1, 2, 3}) {
    feed.send(0, n);
    runtime.runPending();
  }
  EXPECT_EQ(sink.texts(0), (std::vector<std::string>{"v1", "v2", "v3"}))
      << "each reader keeps the block of its broadcast, though the module replaced it since";
  EXPECT_EQ(sink.texts(1), (std::vector<std::string>{"1", "2", "3"}))
      << "a block over the module's memory is copied at the broadcast, also depth first";
  EXPECT_EQ(std::string(relay.buffer, 1), "#");
  EXPECT_TRUE(sink.kept[0].back().sharesReferentWith(relay.block)) << "an owning block is handed over as it is";
}

// Two modules of one class: each link reads the variable of the module it leaves.
TEST(RuntimeOutputVariables, EachLinkReadsTheVariableOfTheModuleItLeaves) {
  Runtime runtime;
  auto* first = static_cast<VariableSource*>(&runtime.add("a", std::make_unique<VariableSource>()));
  auto* second = static_cast<VariableSource*>(&runtime.add("b", std::make_unique<VariableSource>()));
  auto* sink = static_cast<JTestSinkObj*>(&runtime.add("sink", std::make_unique<JTestSinkObj>(std::vector<int>{1, 1})));
  runtime.link("a", 0, "sink", 0);
  runtime.link("b", 0, "sink", 1);
  first->number = 1;
  second->number = 2;
  first->broadcast(0);
  second->broadcast(0);
  runtime.runPending();
  EXPECT_EQ(sink->integers(0), std::vector<int>{1});
  EXPECT_EQ(sink->integers(1), std::vector<int>{2});
}

}  // namespace
