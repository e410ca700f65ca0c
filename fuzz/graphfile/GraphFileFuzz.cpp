// Fuzzes graph-file loading: any text either loads or fails with a GraphFileError that leaves
// the runtime as it was; a graph that loads saves to a text that loads again into a fresh
// runtime and saves to the same text.
//
// The runtime knows three classes: the tracker module (linked in, so it registers at load) and
// two small modules of this file with integer and block ports, so that links of both kinds and
// refused links are reachable.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "JAddObj.h"
#include "JBlockData.h"
#include "JClassRegistry.h"
#include "JComponent.h"
#include "GraphFile.h"
#include "JDebugChannel.h"
#include "JIntegerData.h"
#include "Runtime.h"

using namespace jhost;

namespace {

// Output 0 an integer, output 1 a block; input 0 an integer, input 1 a block.
class FuzzPortsObj : public JAddObj {
 public:
  FuzzPortsObj() {
    numInputs = 2;
    numOutputs = 2;
  }
  const char* className() const override { return "FuzzPortsObj"; }
  JObject* clone() const override { return new FuzzPortsObj(*this); }
  int inputType(int port) override { return port == 0 ? JIntegerData::id : JBlockData::id; }
  int outputType(int port) override { return port == 0 ? JIntegerData::id : JBlockData::id; }
  unsigned char inputAllowed(int port) override { return inputSet(port).count() == 0; }
  void writeContent(JOutputStream& out) override {
    JAddObj::writeContent(out);
    putInteger(out, "value", value);
  }
  void readContent(JDictionary& in) override {
    JAddObj::readContent(in);
    value = getInteger(in, "value", 0);
  }
  void engine(int, JLinkObj&) override {}
  int value = 0;
};

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "graphfile_fuzz: broken invariant: %s\n", what);
  std::abort();
}

bool registered = [] {
  JDebugChannel::capture([](const std::string&, const std::string&) {});
  FuzzPortsObj prototype;
  prototype.Register();
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  require(registered, "the fuzz classes are registered");
  const std::string text(reinterpret_cast<const char*>(data), size);

  Runtime runtime;
  try {
    GraphFile::loadText(text, "fuzz.json", runtime);
  } catch (const GraphFileError& e) {
    require(runtime.moduleNames().empty(), "a refused file builds nothing");
    require(!e.reason().empty(), "a refusal gives its reason");
    return 0;
  }

  const std::string saved = GraphFile::saveText(runtime);
  Runtime again;
  try {
    GraphFile::loadText(saved, "saved.json", again);
  } catch (const GraphFileError& e) {
    std::fprintf(stderr, "graphfile_fuzz: a saved graph does not load: %s\n", e.what());
    std::abort();
  }
  require(GraphFile::saveText(again) == saved, "a saved graph saves the same again");
  return 0;
}
