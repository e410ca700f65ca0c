#include "JBlockData.h"
#include "JBytesData.h"
#include "JContentJson.h"
#include "JIntegerData.h"
#include "JPrinterObj.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JContent.h"
#include "JIntegerProperty.h"
#include "JStringProperty.h"
#include "Runtime.h"
#include "TemporaryFolder.h"
#include "JTestSupport.h"
#include "PseudoTerminal.h"
#include "PrinterFormat.h"

using namespace jhost;

namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

struct BytesCase {
  std::string bytes;
  std::string shown;
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << '"' << printer::describeBytes(c.bytes) << '"'; }

class DescribeBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(DescribeBytes, ShowsTextQuotedAndAnythingElseAsHex) {
  EXPECT_EQ(printer::describeBytes(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeBytes,
    ::testing::Values(BytesCase{"hello", "\"hello\""}, BytesCase{" ~", "\" ~\""},
                      BytesCase{"hello\0"s, "\"hello\""},     // a text with its zero
                      BytesCase{"03", "\"03\""},               // a text that looks like hex
                      BytesCase{"\x03", "03"},                 // and the byte it looks like
                      BytesCase{"say \"hi\"", "\"say \\\"hi\\\"\""},  // quotes inside
                      BytesCase{"a\\b", "\"a\\\\b\""},            // a backslash inside
                      BytesCase{"hi\0\0"s, "68 69 00 00"},      // two zeros are data
                      BytesCase{"\0"s, "00"},                   // a lone zero is data
                      BytesCase{"a\0b"s, "61 00 62"},           // a zero inside is data
                      BytesCase{"a\nb", "61 0a 62"},            // a control character
                      BytesCase{"\x7f", "7f"},                  // DEL is not printable
                      BytesCase{"\x01\xff\x80", "01 ff 80"},    // high bytes
                      BytesCase{"", ""}));

TEST(PrinterFormatTest, LinesNameTheModuleAndPortAndTakeAnOptionalPrefix) {
  EXPECT_EQ(printer::formatLine("", "p", "int-0", "42"), "p int-0 42");
  EXPECT_EQ(printer::formatLine(">>", "p", "bytes-1", "hi"), ">> p bytes-1 hi");
  EXPECT_EQ(printer::formatLine("", "p", "bytes-0", ""), "p bytes-0");
}

struct PortCase {
  int integers, blocks;
  int keptIntegers, keptBlocks;
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.integers << " integers, " << c.blocks << " blocks"; }

class PrinterPorts : public ::testing::TestWithParam<PortCase> {};

TEST_P(PrinterPorts, IntegerInputsComeFirstThenByteInputs) {
  const PortCase& c = GetParam();
  JPrinterObj printer;
  JJsonDictionary content(nlohmann::ordered_json{{"integers", c.integers}, {"blocks", c.blocks}});
  printer.readContent(content);
  EXPECT_EQ(printer.integers(), c.keptIntegers);
  EXPECT_EQ(printer.blocks(), c.keptBlocks);
  ASSERT_EQ(printer.numInputs, c.keptIntegers + c.keptBlocks);
  EXPECT_EQ(printer.numOutputs, 0);
  for (int port = 0; port < printer.numInputs; ++port) {
    const bool integer = port < c.keptIntegers;
    const std::string tag = integer ? "int-" + std::to_string(port) : "bytes-" + std::to_string(port - c.keptIntegers);
    EXPECT_EQ(printer.inputTag(port).str(), tag);
    EXPECT_EQ(printer.inputType(port), integer ? JIntegerData::id : JBytesData::id);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrinterPorts,
                         ::testing::Values(PortCase{1, 1, 1, 1}, PortCase{0, 3, 0, 3}, PortCase{2, 0, 2, 0},
                                           PortCase{32, 32, 32, 32}, PortCase{40, -1, 32, 0},
                                           PortCase{0, 0, 0, 0}));

// Collects the lines of every printer while it lives.
class CapturedLines {
 public:
  CapturedLines() {
    JPrinterObj::setLineSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~CapturedLines() { JPrinterObj::setLineSink(nullptr); }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(JPrinterObjTest, PrintsEachDeliveryAsOneLine) {
  CapturedLines captured;
  Runtime runtime;
  auto made = std::make_unique<JPrinterObj>();
  JJsonDictionary content(nlohmann::ordered_json{{"integers", 1}, {"blocks", 2}});
  made->readContent(content);
  runtime.add("p", std::move(made));
  auto& source = static_cast<JTestSourceObj&>(runtime.add(
      "s", std::make_unique<JTestSourceObj>(std::vector<int>{JIntegerData::id, JBytesData::id, JBlockData::id})));
  runtime.link("s.0", "p.int-0");
  runtime.link("s.1", "p.bytes-0");
  runtime.link("s.2", "p.bytes-1");  // a block link into a byte input

  source.send(0, -42);
  source.sendBytes(1, "hello\0"s);
  source.sendBytes(2, "\x00\x01"s);
  source.sendBytes(1, "");
  runtime.runPending();
  EXPECT_THAT(captured.lines(), ElementsAre("p int-0 -42", "p bytes-0 \"hello\"", "p bytes-1 00 01", "p bytes-0"));
}

TEST(JPrinterObjTest, ThePrefixComesFirstAndEveryPropertyIsSaved) {
  CapturedLines captured;
  Runtime runtime;
  auto& printer = static_cast<JPrinterObj&>(runtime.add("p", std::make_unique<JPrinterObj>()));
  JStringProperty prefix("prefix", "[x]");
  JIntegerProperty integers("integers", 3, 0, 32);
  JIntegerProperty blocks("blocks", 0, 0, 32);
  JIntegerProperty unknown("lines", 3, 0, 32);
  EXPECT_EQ(printer.updateProperty(prefix), 1);
  EXPECT_EQ(printer.updateProperty(integers), 1);
  EXPECT_EQ(printer.updateProperty(blocks), 1);
  EXPECT_EQ(printer.updateProperty(unknown), 0);
  EXPECT_EQ(printer.numInputs, 3);

  auto& source = static_cast<JTestSourceObj&>(runtime.add("s", std::make_unique<JTestSourceObj>()));
  runtime.link("s.0", "p.int-2");
  source.send(0, 7);
  runtime.runPending();
  EXPECT_THAT(captured.lines(), ElementsAre("[x] p int-2 7"));

  JOutputStream out;
  printer.writeContent(out);
  EXPECT_EQ(out.text(), R"({"integers":3,"blocks":0,"prefix":"[x]"})");
}

// Printers of two graphs, each on its own host thread, print at once: every line arrives whole
// and the sink is never entered twice at a time.
TEST(JPrinterObjTest, LinesOfPrintersOnDifferentThreadsNeverInterleave) {
  constexpr int kLines = 500;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> lines{0};
  JPrinterObj::setLineSink([&](const std::string&) {
    if (inside.fetch_add(1) != 0) ++overlaps;
    ++lines;
    inside.fetch_sub(1);
  });
  auto printGraph = [] {
    Runtime runtime;
    runtime.add("p", std::make_unique<JPrinterObj>());
    auto& source = static_cast<JTestSourceObj&>(runtime.add("s", std::make_unique<JTestSourceObj>()));
    runtime.link("s.0", "p.int-0");
    for (int i = 0; i < kLines; ++i) {
      source.send(0, i);
      runtime.runPending();
    }
  };
  std::thread other(printGraph);
  printGraph();
  other.join();
  JPrinterObj::setLineSink(nullptr);
  EXPECT_EQ(lines.load(), 2 * kLines);
  EXPECT_EQ(overlaps.load(), 0);
}

// The printers' lines written to a file of their own, read back through another handle: what it
// shows is what has left the printers' buffer.
class FileOutput {
 public:
  FileOutput() : path_(folder_.path("lines.txt")), file_(std::fopen(path_.c_str(), "wb")) {
    JPrinterObj::setOutput(file_);
  }
  ~FileOutput() {
    JPrinterObj::setOutput(nullptr);
    if (file_ != nullptr) std::fclose(file_);
  }
  std::string written() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  jtest::TemporaryFolder folder_{"printer-test"};
  std::string path_;
  std::FILE* file_;
};

TEST(JPrinterObjTest, LinesAreWrittenOutOnceTheHostThreadIsDoneWithWhatWasQueued) {
  FileOutput output;
  Runtime runtime;
  runtime.add("p", std::make_unique<JPrinterObj>());
  auto& source = static_cast<JTestSourceObj&>(runtime.add("s", std::make_unique<JTestSourceObj>()));
  runtime.link("s.0", "p.int-0");
  for (int v = 1; v <= 3; ++v) source.send(0, v);
  runtime.runPending();
  EXPECT_EQ(output.written(), "p int-0 1\np int-0 2\np int-0 3\n");
  // And again in a run loop, for a value that comes later from another thread.
  std::thread other([&] { source.send(0, 4); });
  other.join();
  ASSERT_TRUE(runtime.runUntil([&] { return output.written().size() > 30; }, 5000ms));
  EXPECT_EQ(output.written(), "p int-0 1\np int-0 2\np int-0 3\np int-0 4\n");
}

// Lines printed inside a run loop, at the times (milliseconds from the start) and by the
// printers ("p" or "q", two printers on one output) of a case. Each line must be in the file,
// after every line printed before it, by kGatherFor after it was printed: a check made by a
// timed call due just after that deadline (timed calls run in the order of their times, so a
// write-out due by then has run) says so, and the loop ends after the last check.
struct GatherCase {
  const char* name;
  std::vector<std::pair<int, char>> lines;
};

void PrintTo(const GatherCase& c, std::ostream* os) { *os << c.name; }

class PrinterGathering : public ::testing::TestWithParam<GatherCase> {};

TEST_P(PrinterGathering, EveryLineIsWrittenOutInOrderByItsDeadline) {
  using Clock = std::chrono::steady_clock;
  const GatherCase& c = GetParam();
  FileOutput output;
  Runtime runtime;
  runtime.add("p", std::make_unique<JPrinterObj>());
  runtime.add("q", std::make_unique<JPrinterObj>());
  auto& source = static_cast<JTestSourceObj&>(runtime.add("s", std::make_unique<JTestSourceObj>()));
  auto& other = static_cast<JTestSourceObj&>(runtime.add("o", std::make_unique<JTestSourceObj>()));
  runtime.link("s.0", "p.int-0");
  runtime.link("o.0", "q.int-0");

  std::vector<std::string> problems;
  std::string expected;
  std::size_t checked = 0;
  const auto start = Clock::now() + 5ms;
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    const auto [at, printer] = c.lines[i];
    runtime.callAt(source, start + std::chrono::milliseconds(at), [&, i, printer = printer] {
      (printer == 'p' ? source : other).send(0, static_cast<int>(i));
      expected += std::string(1, printer) + " int-0 " + std::to_string(i) + "\n";
      const std::string due = expected;
      runtime.callAt(other, Clock::now() + JPrinterObj::kGatherFor + 2ms, [&, i, due] {
        if (output.written().rfind(due, 0) != 0) problems.push_back("line " + std::to_string(i) + " not out in time");
        if (++checked == c.lines.size()) runtime.requestStop();
      });
    });
  }
  // Bounded: a check that never comes ends the loop too.
  runtime.callAt(other, Clock::now() + 10s, [&] {
    problems.push_back("the checks did not come");
    runtime.requestStop();
  });
  runtime.run();
  EXPECT_THAT(problems, ::testing::IsEmpty());
  EXPECT_EQ(output.written(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterGathering,
    ::testing::Values(
        // Nothing else wakes the host: the timed call writes it out.
        GatherCase{"alone", {{0, 'p'}}},
        GatherCase{"burst", {{0, 'p'}, {0, 'q'}, {0, 'p'}}},
        // Each line comes before the first has waited long: they wait together.
        GatherCase{"every10ms", {{0, 'p'}, {10, 'p'}, {20, 'p'}, {30, 'p'}, {40, 'p'}, {50, 'p'}, {60, 'p'}}},
        GatherCase{"twoPrinters",
                   {{0, 'p'}, {3, 'q'}, {30, 'q'}, {33, 'p'}, {64, 'p'}, {70, 'q'}, {140, 'p'}, {150, 'q'}}},
        GatherCase{"apart", {{0, 'q'}, {80, 'p'}, {160, 'q'}}}),
    [](const ::testing::TestParamInfo<GatherCase>& info) { return std::string(info.param.name); });

TEST(JPrinterObjTest, LinesWaitingWhenARunLoopEndsAreWrittenOutAsItEnds) {
  FileOutput output;
  Runtime runtime;
  runtime.add("p", std::make_unique<JPrinterObj>());
  auto& source = static_cast<JTestSourceObj&>(runtime.add("s", std::make_unique<JTestSourceObj>()));
  runtime.link("s.0", "p.int-0");
  // The loop goes idle after the lines (they wait), then a stop ends it, well before their time.
  runtime.callAt(source, std::chrono::steady_clock::now(), [&] {
    source.send(0, 1);
    source.send(0, 2);
  });
  runtime.callAt(source, std::chrono::steady_clock::now() + 5ms, [&] { runtime.requestStop(); });
  runtime.runFor(10s);
  EXPECT_EQ(output.written(), "p int-0 1\np int-0 2\n");
}

// On a terminal nothing waits for the host to go idle: the line is at the far end while the
// call that printed it still runs.
// Calls `onEngine` for every delivery.
class CallingSink : public JAddObj {
 public:
  CallingSink() { numInputs = 1; }
  const char* className() const override { return "CallingSink"; }
  JObject* clone() const override { return new CallingSink(*this); }
  void engine(int, JLinkObj&) override { onEngine(); }
  std::function<void()> onEngine;
};

TEST(JPrinterObjTest, OnATerminalEachLineIsWrittenAsItIsPrinted) {
  if (!jtest::PseudoTerminal::supported()) GTEST_SKIP() << "no pseudo-terminals on this system";
  jtest::PseudoTerminal terminal;
  std::FILE* file = std::fopen(terminal.slavePath().c_str(), "w");
  ASSERT_NE(file, nullptr);
  JPrinterObj::setOutput(file);
  std::string seen;
  {
    Runtime runtime;
    runtime.add("p", std::make_unique<JPrinterObj>());
    auto& reader = static_cast<CallingSink&>(runtime.add("r", std::make_unique<CallingSink>()));
    auto& source = static_cast<JTestSourceObj&>(runtime.add("s", std::make_unique<JTestSourceObj>()));
    runtime.link("s.0", "p.int-0");
    // The reader's delivery comes right after the printer's, before the host is idle.
    runtime.link("s.0", "r.0");
    reader.onEngine = [&] { seen = terminal.read(std::string("p int-0 7\n").size(), 5s); };
    source.send(0, 7);
    runtime.runPending();
  }
  JPrinterObj::setOutput(nullptr);
  std::fclose(file);
  EXPECT_EQ(seen, "p int-0 7\n");
}

TEST(JPrinterObjTest, APrinterRemovedBeforeItsLinesWereWrittenWritesThemFirst) {
  FileOutput output;
  Runtime runtime;
  runtime.add("p", std::make_unique<JPrinterObj>());
  auto& remover = static_cast<CallingSink&>(runtime.add("r", std::make_unique<CallingSink>()));
  auto& source = static_cast<JTestSourceObj&>(runtime.add("s", std::make_unique<JTestSourceObj>()));
  runtime.link("s.0", "p.int-0");
  runtime.link("s.0", "r.0");
  // Removed in the same go of the host thread, right after it printed: the line is not yet
  // written out when the printer goes.
  std::string writtenWhenRemoved = "(not removed)";
  remover.onEngine = [&] {
    runtime.remove("p");
    writtenWhenRemoved = output.written();
  };
  source.send(0, 8);
  runtime.runPending();
  EXPECT_EQ(writtenWhenRemoved, "p int-0 8\n");
}

TEST(JPrinterObjTest, ADeliveryOnAPortThatNoLongerExistsIsIgnored) {
  CapturedLines captured;
  Runtime runtime;
  auto& printer = static_cast<JPrinterObj&>(runtime.add("p", std::make_unique<JPrinterObj>()));
  auto& source = static_cast<JTestSourceObj&>(runtime.add(
      "s", std::make_unique<JTestSourceObj>(std::vector<int>{JBytesData::id})));
  runtime.link("s.0", "p.bytes-0");
  JIntegerProperty none("blocks", 0, 0, 32);
  printer.updateProperty(none);
  source.sendBytes(0, "late");
  runtime.runPending();
  EXPECT_TRUE(captured.lines().empty());
}

}  // namespace
