#include "JPrinterObj.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <utility>

#include "JBytesData.h"
#include "JIntegerData.h"
#include "JRegistrar.h"
#include "JContent.h"
#include "JIntegerProperty.h"
#include "JStringProperty.h"
#include "PrinterFormat.h"

namespace {

JRegistrar<JPrinterObj> registration;

// One lock for every printer: lines of different modules never interleave, on stdout or in a
// sink.
std::mutex& outputMutex() {
  static std::mutex mutex;
  return mutex;
}

JPrinterObj::LineSink& lineSink() {
  static JPrinterObj::LineSink sink;  // guarded by outputMutex()
  return sink;
}

std::FILE*& outputFile() {
  static std::FILE* file = nullptr;  // guarded by outputMutex(); null: stdout
  return file;
}

std::FILE* output() { return outputFile() != nullptr ? outputFile() : stdout; }

using Clock = std::chrono::steady_clock;

// The lines in the output's buffer that are not yet written out, shared by every printer.
struct Unwritten {
  bool any = false;
  Clock::time_point first;          // when the first of them came
  JPrinterObj* timedBy = nullptr;   // the printer whose timed call will write them out
};

Unwritten& unwritten() {
  static Unwritten lines;  // guarded by outputMutex()
  return lines;
}

// outputMutex() held.
void writeOutLocked() {
  std::fflush(output());
  unwritten().any = false;
}

void writeOut() {
  std::lock_guard<std::mutex> lock(outputMutex());
  writeOutLocked();
}

int clampPorts(int count) { return std::clamp(count, 0, JPrinterObj::maxPorts); }

}  // namespace

JPrinterObj::JPrinterObj() { setPorts(defaultIntegers, defaultBlocks); }

JPrinterObj::JPrinterObj(const JPrinterObj& other)
    : JAddObj(other),
      integers_(other.integers_),
      blocks_(other.blocks_),
      prefix_(other.prefix_),
      prefixText_(other.prefixText_),
      tags_(other.tags_) {}

JPrinterObj::~JPrinterObj() {
  // The host drops this printer's calls with it: what waits in the buffer goes out now.
  if (!wrote_) return;
  std::lock_guard<std::mutex> lock(outputMutex());
  Unwritten& lines = unwritten();
  if (lines.timedBy == this) lines.timedBy = nullptr;
  if (lines.any) writeOutLocked();
}

JObject* JPrinterObj::clone() const { return new (std::nothrow) JPrinterObj(*this); }

void JPrinterObj::setLineSink(LineSink sink) {
  std::lock_guard<std::mutex> lock(outputMutex());
  lineSink() = std::move(sink);
}

void JPrinterObj::setOutput(std::FILE* file) {
  std::lock_guard<std::mutex> lock(outputMutex());
  if (outputFile() != nullptr) std::fflush(outputFile());
  outputFile() = file;
  unwritten().any = false;
}

void JPrinterObj::emit() {
  // The face shows the line from its port's tag on; the host draws it again at its own pace, not
  // once per line. Copied into the kept text's own room: no allocation per line.
  lastShown_.assign(line_, std::min(tagAt_, line_.size()));
  if (!idleAsked_) repaint();
  {
    std::lock_guard<std::mutex> lock(outputMutex());
    if (lineSink()) {
      lineSink()(line_);
      return;
    }
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), output());
    wrote_ = true;
    Unwritten& lines = unwritten();
    if (!lines.any) {
      lines.any = true;
      lines.first = Clock::now();
    }
  }
  if (idleAsked_) return;
  JModuleHost* host = this->host();
  idleAsked_ = host != nullptr && host->callWhenIdle(*this, [this] { idle(); });
  if (!idleAsked_) writeOut();
}

void JPrinterObj::idle() {
  idleAsked_ = false;
  repaint();  // the last line of a burst reaches the face
  JModuleHost* host = this->host();
  std::lock_guard<std::mutex> lock(outputMutex());
  Unwritten& lines = unwritten();
  if (!lines.any) return;
  const bool mayWait = host != nullptr && host->stayingInRunLoop() && Clock::now() - lines.first < kGatherFor / 2;
  // While they wait, the next idle call looks again: the host's next wake-up may be the time to
  // write them, and the loop's way out is.
  if (mayWait && (idleAsked_ = host->callWhenIdle(*this, [this] { idle(); }))) {
    if (lines.timedBy != nullptr) return;  // its timed call comes in time
    if (host->callAt(*this, lines.first + kGatherFor, [this] { timed(); })) {
      lines.timedBy = this;
      return;
    }
  }
  writeOutLocked();
  // Its own timed call would find nothing to write, and would wake the host for it. Another
  // printer's is left: it finds nothing, or newer lines to write out early.
  if (lines.timedBy != this || host == nullptr) return;
  lines.timedBy = nullptr;
  host->cancelCalls(*this);
  idleAsked_ = false;
}

void JPrinterObj::timed() {
  std::lock_guard<std::mutex> lock(outputMutex());
  Unwritten& lines = unwritten();
  if (lines.timedBy == this) lines.timedBy = nullptr;
  if (lines.any) writeOutLocked();
}

void JPrinterObj::setPorts(int integers, int blocks) {
  integers_ = clampPorts(integers);
  blocks_ = clampPorts(blocks);
  numInputs = integers_ + blocks_;
  numOutputs = 0;
  tags_.clear();
  for (int port = 0; port < numInputs; ++port) tags_.push_back(inputTag(port).str());
}

void JPrinterObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  JObject::putInteger(out, "integers", integers_);
  JObject::putInteger(out, "blocks", blocks_);
  JObject::putObject(out, "prefix", prefix_);
}

void JPrinterObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  setPorts(JObject::getInteger(in, "integers", defaultIntegers),
           JObject::getInteger(in, "blocks", defaultBlocks));
  if (auto* text = dynamic_cast<JString*>(JObject::getObject(in, "prefix"))) {
    prefix_ = *text;
    prefixText_ = prefix_.str();
  }
}

JArray JPrinterObj::getProperties() {
  JArray properties;
  properties.append(JIntegerProperty("integers", integers_, 0, maxPorts));
  properties.append(JIntegerProperty("blocks", blocks_, 0, maxPorts));
  properties.append(JStringProperty("prefix", prefix_));
  return properties;
}

unsigned char JPrinterObj::updateProperty(JProperty& property) {
  const JString name = property.getName();
  if (auto* entered = dynamic_cast<JIntegerProperty*>(&property)) {
    if (name == "integers") {
      setPorts(entered->getValue(), blocks_);
    } else if (name == "blocks") {
      setPorts(integers_, entered->getValue());
    } else {
      return 0;
    }
    repaint();
    return 1;
  }
  if (auto* entered = dynamic_cast<JStringProperty*>(&property)) {
    if (!(name == "prefix")) return 0;
    prefix_ = entered->getValue();
    prefixText_ = prefix_.str();
    return 1;
  }
  return 0;
}

JString JPrinterObj::inputTag(int port) {
  if (port >= 0 && port < integers_) return JString::fromStd("int-" + std::to_string(port));
  if (port >= integers_ && port < integers_ + blocks_) {
    return JString::fromStd("bytes-" + std::to_string(port - integers_));
  }
  return JString();
}

int JPrinterObj::inputType(int port) { return port < integers_ ? JIntegerData::id : JBytesData::id; }

void JPrinterObj::engine(int port, JLinkObj& link) {
  // A link left on a port that a smaller count removed has no tag to print under.
  if (port < 0 || port >= integers_ + blocks_) return;
  // Built in one buffer kept from line to line: no allocation per line once it has grown.
  line_.clear();
  printer::appendLineStart(line_, prefixText_, name(), "");
  tagAt_ = line_.size();
  line_ += tags_[static_cast<std::size_t>(port)];
  if (port < integers_) {
    int delivered = 0;
    link.access(JIntegerData(delivered));
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, delivered);
    line_ += ' ';
    line_.append(digits, written.ptr);
  } else {
    JBlock delivered;
    link.access(JBytesData(delivered));
    if (delivered.size() > 0) {
      line_ += ' ';
      printer::appendBytes(line_, std::string_view(delivered, static_cast<std::size_t>(delivered.size())));
    }
  }
  emit();
}

void JPrinterObj::draw(JGraphics g, int x, int y, int width, int height) {
  const int third = height / 3;
  drawText(g, JString("Printer"), JRect(x, y, width, third));
  drawText(g, prefix_.length() > 0 ? prefix_ : JString("(no prefix)"), JRect(x, y + third, width, third));
  drawText(g, JString::fromStd(lastShown_.empty() ? "nothing yet" : lastShown_),
           JRect(x, y + 2 * third, width, height - 2 * third));
}
