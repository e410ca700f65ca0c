// Test support shared by every test folder: modules that feed and record link values, debug
// capture and waiting on a condition with a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JAddObj.h"
#include "JComponent.h"
#include "JContent.h"  // tests of writeContent/readContent build streams and dictionaries
#include "JLinkObj.h"

namespace jtest {

// Polls `condition` (about every millisecond) until it holds or `timeout` passes; true when it
// held. For waiting on another thread's progress; never a fixed sleep.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Registers JTestSourceObj and JTestSinkObj (default port types) with the class registry, so
// that graph files and the runtime's create can make them. Safe to call more than once.
void registerTestModules();

// Captures the debug channel for its lifetime (then sends it back to stderr).
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  // The texts of the lines written so far, without time or module.
  std::vector<std::string> texts() const;
  std::vector<std::string> modules() const;
  bool contains(const std::string& text) const;
  std::size_t count(const std::string& text) const;
  // The texts of the lines that hold `part` somewhere.
  std::vector<std::string> textsWith(const std::string& part) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> lines_;
};

}  // namespace jtest

// A source module whose outputs (of the given data types) a test sets and broadcasts. Safe to
// set and send from any thread. Its content is its port types ("types": "1,3,2"), so a graph
// file restores a source with the same outputs.
class JTestSourceObj : public JAddObj {
 public:
  explicit JTestSourceObj(std::vector<int> outputTypes = {JIntegerData::id});
  JTestSourceObj(const JTestSourceObj& other);

  void setInteger(int port, int value);
  void setBlock(int port, const JBlock& block);
  // Sets the value and broadcasts the port.
  void send(int port, int value);
  void send(int port, const JBlock& block);
  void sendBytes(int port, const std::string& bytes);

  const char* className() const override { return "JTestSourceObj"; }
  JObject* clone() const override { return new JTestSourceObj(*this); }
  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;
  int outputType(int port) override;
  void access(int port, JLinkObj& link, const JDataType& data) override;

 private:
  std::vector<int> types_;
  mutable std::mutex mutex_;
  std::vector<int> integers_;
  std::vector<JBlock> blocks_;
};

// A sink module with inputs of the given data types that records every delivery in order, and
// the thread it came on. Its content is its port types, as for the source.
class JTestSinkObj : public JAddObj {
 public:
  struct Delivery {
    int port = 0;
    bool isBlock = false;
    int integer = 0;
    std::string bytes;
    std::thread::id thread;
  };

  explicit JTestSinkObj(std::vector<int> inputTypes = {JIntegerData::id});
  JTestSinkObj(const JTestSinkObj& other);

  std::vector<Delivery> deliveries() const;
  std::size_t count() const;
  std::size_t count(int port) const;
  std::vector<int> integers(int port) const;
  std::vector<std::string> blocks(int port) const;
  void clear();

  const char* className() const override { return "JTestSinkObj"; }
  JObject* clone() const override { return new JTestSinkObj(*this); }
  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;
  int inputType(int port) override;
  void engine(int port, JLinkObj& link) override;

 private:
  std::vector<int> types_;
  mutable std::mutex mutex_;
  std::vector<Delivery> deliveries_;
};
