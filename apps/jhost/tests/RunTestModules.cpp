// Modules that only the tests of `jhost run` load (from a folder of their own, never with the
// shipped plug-ins): one whose startup fails, and a slow consumer of blocks.
#include <chrono>
#include <string>
#include <thread>

#include "JAddObj.h"
#include "JBlock.h"
#include "JBlockData.h"
#include "JComponent.h"
#include "JException.h"
#include "JLinkObj.h"
#include "JRegistrar.h"

namespace {

// Fails to start, as a module does that cannot make its thread.
class JFailingStartObj : public JAddObj {
 public:
  const char* className() const override { return "JFailingStartObj"; }
  JObject* clone() const override { return new JFailingStartObj(*this); }
  void startup() override { throw new JException("no thread could be made for it"); }
};

// Takes "pause" milliseconds over each block on its input, then writes "got <bytes>" to the
// debug channel: a consumer slower than its producer, so that deliveries are still queued when a
// run ends.
class JSlowSinkObj : public JAddObj {
 public:
  JSlowSinkObj() { numInputs = 1; }
  const char* className() const override { return "JSlowSinkObj"; }
  JObject* clone() const override { return new JSlowSinkObj(*this); }
  int inputType(int) override { return JBlockData::id; }
  void readContent(JDictionary& in) override {
    JAddObj::readContent(in);
    pause_ = getInteger(in, "pause", 0);
  }
  void writeContent(JOutputStream& out) override {
    JAddObj::writeContent(out);
    putInteger(out, "pause", pause_);
  }
  void engine(int, JLinkObj& link) override {
    JBlock block;
    link.access(JBlockData(block));
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_));
    JComponent::debug("got " + std::string(static_cast<const char*>(block), static_cast<std::size_t>(block.size())));
  }

 private:
  int pause_ = 0;
};

JRegistrar<JFailingStartObj> failingStart;
JRegistrar<JSlowSinkObj> slowSink;

}  // namespace
