#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "JAddObj.h"
#include "JBlock.h"
#include "JContent.h"
#include "JDataType.h"
#include "JIntegerData.h"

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
