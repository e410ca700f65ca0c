#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JAddObj.h"
#include "JContent.h"
#include "JDataType.h"
#include "JIntegerData.h"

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
