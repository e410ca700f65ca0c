// JPrinterObj: shows what arrives, one line on stdout per delivery.
//
// Inputs: "integers" integer inputs tagged "int-0", "int-1", ..., then "blocks" byte inputs
// tagged "bytes-0", ... (they take bytes and block links alike). Every delivery prints
//   [<prefix> ]<module name> <port tag> <value>
// with integers in decimal and blocks as PrinterFormat.h describes, and flushes the line.
//
// Settings (properties and graph-file keys)
//   "integers"  number of integer inputs, 0 to 32 (default 1)
//   "blocks"    number of byte inputs, 0 to 32 (default 1)
//   "prefix"    text put before every line (default none)
//
// Threads: none of its own. Lines of every printer in the process go out whole, one at a time.
#pragma once

#include <functional>
#include <string>

#include "JAddObj.h"
#include "JString.h"

class JPrinterObj : public JAddObj {
 public:
  static constexpr int maxPorts = 32;
  static constexpr int defaultIntegers = 1;
  static constexpr int defaultBlocks = 1;

  JPrinterObj();
  JPrinterObj(const JPrinterObj&) = default;
  JPrinterObj& operator=(const JPrinterObj&) = default;
  ~JPrinterObj() override;

  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;
  const char* className() const override { return "JPrinterObj"; }
  JObject* clone() const override;
  JArray getProperties() override;
  unsigned char updateProperty(JProperty& property) override;
  JString inputTag(int port) override;
  int inputType(int port) override;
  void engine(int port, JLinkObj& link) override;

  int integers() const { return integers_; }
  int blocks() const { return blocks_; }
  const JString& prefix() const { return prefix_; }

  // Where every printer's lines go (without their line end): stdout when `sink` is empty.
  // For tests and embedding hosts.
  using LineSink = std::function<void(const std::string& line)>;
  static void setLineSink(LineSink sink);

 private:
  void setPorts(int integers, int blocks);

  int integers_ = defaultIntegers;
  int blocks_ = defaultBlocks;
  JString prefix_;
};
