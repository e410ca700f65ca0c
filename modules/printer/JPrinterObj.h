// JPrinterObj: shows what arrives, one line on stdout per delivery.
//
// Inputs: "integers" integer inputs tagged "int-0", "int-1", ..., then "blocks" byte inputs
// tagged "bytes-0", ... (they take bytes and block links alike). Every delivery prints
//   [<prefix> ]<module name> <port tag> <value>
// with integers in decimal and blocks as PrinterFormat.h describes.
//
// Flushing. The lines printed while the host thread is busy are written together: the first
// line asks the host for a call when it is idle (JModuleHost::callWhenIdle), made once nothing
// is queued and before the host sleeps, and that call flushes the output. So a person sees each
// line as soon as the host thread has nothing more to do at that moment, and a record's six
// lines, or echoes that come while the host works, cost one write, not one each. Where the host
// makes no such calls, each line is flushed at once. A printer that goes with lines not yet
// written writes them first.
//
// Settings (properties and graph-file keys)
//   "integers"  number of integer inputs, 0 to 32 (default 1)
//   "blocks"    number of byte inputs, 0 to 32 (default 1)
//   "prefix"    text put before every line (default none)
//
// Threads: none of its own. Lines of every printer in the process go out whole, one at a time.
// Its engine and its flushing run on the host thread.
#pragma once

#include <cstdio>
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
  // A copy has no flush asked for.
  JPrinterObj(const JPrinterObj& other);
  JPrinterObj& operator=(const JPrinterObj&) = delete;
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
  // The file lines go to when no sink is set: stdout when `file` is null. For tests.
  static void setOutput(std::FILE* file);

 private:
  void setPorts(int integers, int blocks);
  // Host thread: prints `line` and makes sure a flush follows.
  void emit(const std::string& line);

  int integers_ = defaultIntegers;
  int blocks_ = defaultBlocks;
  JString prefix_;
  bool flushAsked_ = false;  // host thread: a timed call will flush what this printer wrote
};
