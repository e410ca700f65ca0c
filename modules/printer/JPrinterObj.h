// JPrinterObj: shows what arrives, one line on stdout per delivery.
//
// Inputs: "integers" integer inputs tagged "int-0", "int-1", ..., then "blocks" byte inputs
// tagged "bytes-0", ... (they take bytes and block links alike). Every delivery prints
//   [<prefix> ]<module name> <port tag> <value>
// with integers in decimal and blocks as PrinterFormat.h describes.
//
// Writing out. The lines go into the output's buffer and are written out together, so that a
// record's six lines, or echoes that come while the host works, cost one write, not one each.
// The first line asks the host for a call when it is idle (JModuleHost::callWhenIdle). There,
// inside a run loop that goes on (JModuleHost::stayingInRunLoop), lines younger than half of
// kGatherFor wait for more: a timed call writes them out kGatherFor after the first of them at
// the latest, and an idle call after they have waited half of that writes them out sooner (at
// 30 lines a second and more the host's own wake-ups do, and the timed call is dropped). On the
// loop's way out, at the end of runPending, and where the host makes no such calls, they are
// written out at once; a printer that goes with lines not yet written writes them first, and a
// full buffer is written when it fills. On a terminal the output is written line by line as it
// comes (its buffer holds no more than a line), so a person sees each line at once. The
// output's lines are one stream: printers never reorder them.
//
// Settings (properties and graph-file keys)
//   "integers"  number of integer inputs, 0 to 32 (default 1)
//   "blocks"    number of byte inputs, 0 to 32 (default 1)
//   "prefix"    text put before every line (default none)
//
// Threads: none of its own. Lines of every printer in the process go out whole, one at a time.
// Its engine and its flushing run on the host thread.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "JAddObj.h"
#include "JString.h"

class JPrinterObj : public JAddObj {
 public:
  static constexpr int maxPorts = 32;
  static constexpr int defaultIntegers = 1;
  static constexpr int defaultBlocks = 1;
  // How long a line may wait in the output's buffer, at most, before it is written out.
  static constexpr std::chrono::milliseconds kGatherFor{50};

  JPrinterObj();
  // A copy has no calls asked for.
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
  // "Printer", its prefix, and the last line it printed (from its port's tag on). Host thread.
  void draw(JGraphics g, int x, int y, int width, int height) override;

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
  // Host thread: prints line_ and makes sure it is written out in time.
  void emit();
  // Host thread: the idle call; writes the output's lines out, or leaves them for later.
  void idle();
  // Host thread: the timed call, kGatherFor after the first line not yet written.
  void timed();

  int integers_ = defaultIntegers;
  int blocks_ = defaultBlocks;
  JString prefix_;
  std::string prefixText_;         // prefix_ as the lines take it
  std::vector<std::string> tags_;  // the inputs' tags, by port
  std::string line_;               // host thread: the line being printed
  std::string lastShown_;          // host thread: the last line, from its tag on, for the face
  std::size_t tagAt_ = 0;          // host thread: where the tag begins in line_
  bool idleAsked_ = false;  // host thread: an idle call will come
  bool wrote_ = false;      // host thread: it has printed into the output's buffer
};
