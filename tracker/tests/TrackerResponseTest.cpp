// Replies on input 0: line assembly across chunks, record decoding, and recovery from garbage.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "TrackerHarness.h"

using jtest::tracker::record;
using jtest::tracker::recordOf;
using jtest::tracker::TrackerHarness;

namespace {

const int station2Values[6] = {123, -75, 10000, -17999, 8999, -1};
const std::string station2 = recordOf('2', station2Values) + "\r\n";

std::vector<int> sensorPorts(int s) {
  std::vector<int> ports;
  for (int k = 0; k < 6; ++k) ports.push_back(6 * s + 2 + k);
  return ports;
}

void expectSensor(const TrackerHarness& h, int s, const int (&values)[6]) {
  for (int k = 0; k < 6; ++k) EXPECT_EQ(h.last(6 * s + 2 + k), values[k]) << "sensor " << s << " value " << k;
}

TEST(TrackerResponse, OneRecordUpdatesItsSensorAndAnnouncesItsOutputsThenTheBlock) {
  TrackerHarness h;
  h.feed(station2);
  expectSensor(h, 1, station2Values);
  std::vector<int> order;
  for (const auto& d : h.sink->deliveries()) order.push_back(d.port);
  std::vector<int> expected = sensorPorts(1);
  expected.push_back(1);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(h.tracker->responseText[0], '\0');
  EXPECT_EQ(h.tracker->gotCR + h.tracker->gotLF, 0);
}

TEST(TrackerResponse, RecordSplitOverThreeChunksAtEveryPointDecodesOnce) {
  for (std::size_t a = 1; a < station2.size(); ++a) {
    for (std::size_t b = a; b < station2.size(); ++b) {
      TrackerHarness h(2);
      h.feedChunks({station2.substr(0, a), station2.substr(a, b - a), station2.substr(b)});
      ASSERT_EQ(h.integerPortsDelivered(), sensorPorts(1)) << "cut at " << a << ", " << b;
      ASSERT_EQ(h.sink->count(1), 1u);
      ASSERT_EQ(h.last(8), 123);
    }
  }
}

// Bytes already waiting in `received` when a chunk arrives (left there by a taking that failed
// half way, or put there by whoever holds the handle) come first, and `received` is emptied.
TEST(TrackerResponse, BytesWaitingInReceivedComeBeforeTheChunk) {
  for (std::size_t cut : {std::size_t{1}, std::size_t{20}, station2.size() - 1}) {
    TrackerHarness h;
    h.tracker->received = JBlock::fromString(station2.substr(0, cut));
    h.feed(station2.substr(cut));
    expectSensor(h, 1, station2Values);
    EXPECT_EQ(h.sink->count(1), 1u) << "cut at " << cut;
    EXPECT_EQ(h.tracker->received.size(), 0) << "cut at " << cut;
  }
}

TEST(TrackerResponse, TwoRecordsInOneChunkDecodeInOrder) {
  const int first[6] = {1, 2, 3, 4, 5, 6};
  const int second[6] = {-1, -2, -3, -4, -5, -6};
  TrackerHarness h;
  h.feed(recordOf('1', first) + "\r\n" + recordOf('4', second) + "\r\n");
  std::vector<int> expected = sensorPorts(0);
  for (int port : sensorPorts(3)) expected.push_back(port);
  EXPECT_EQ(h.integerPortsDelivered(), expected);
  EXPECT_EQ(h.sink->count(1), 2u);
  expectSensor(h, 0, first);
  expectSensor(h, 3, second);
}

TEST(TrackerResponse, EveryRecordOfALongChunkIsDecoded) {
  std::string chunk;
  for (char station : {'1', '2', '3', '4', '1'}) {
    const int values[6] = {station - '0', 0, 0, 0, 0, 100 * (station - '0')};
    chunk += recordOf(station, values) + "\r\n";
  }
  ASSERT_EQ(chunk.size(), 235u);
  jtest::DebugCapture capture;
  TrackerHarness h;
  h.feed(chunk);
  EXPECT_EQ(h.sink->count(1), 5u);
  EXPECT_FALSE(capture.contains("unexpected length, expected 45"));
  EXPECT_EQ(h.sink->integers(2), (std::vector<int>{1, 1}));
  EXPECT_EQ(h.last(25), 400);

  // A chunk of many records, far beyond one buffer, loses none of them either.
  std::string many;
  for (int i = 0; i < 100; ++i) many += station2;
  h.sink->clear();
  h.feed(many);
  EXPECT_EQ(h.sink->count(1), 100u);
}

TEST(TrackerResponse, ZeroBytesInsideAChunkAreSkipped) {
  std::string chunk = station2;
  chunk.insert(10, 1, '\0');
  chunk.insert(0, 2, '\0');
  TrackerHarness h;
  h.feed(chunk);
  expectSensor(h, 1, station2Values);
}

struct RejectedCase {
  const char* name;
  std::string chunk;
  std::string traced;  // the line as the second trace line shows it
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const RejectedCase& c, std::ostream* os) { *os << c.name; }

const std::string fortySix = recordOf('1', station2Values) + "9";

const RejectedCase rejectedCases[] = {
    {"LineEndAlone", "\r\n", "\r\n"},
    {"LineOf46", fortySix + "\r\n", fortySix},
    {"ShortReply", "ok\r\n", "ok"},
    {"LfBeforeCr", "abc\n\r", "abc"},
    {"LineEndAloneLfFirst", "\n\r", "\n\r"},
    {"RecordBehindStrayBytesTooShort", "ab\ncd\r" + recordOf('1', station2Values).substr(1) + "\r\n",
     "ab\ncd\r" + recordOf('1', station2Values).substr(1)},
};

class RejectedLine : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedLine, GivesTwoTraceLinesAndChangesNothing) {
  jtest::DebugCapture capture;
  TrackerHarness h;
  h.feed(GetParam().chunk);
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"unexpected length, expected 45", GetParam().traced}));
  EXPECT_EQ(h.sink->count(), 0u);
  EXPECT_EQ(h.tracker->dataBlock.size(), 0);
  EXPECT_EQ(h.tracker->responseText[0], '\0');
}

INSTANTIATE_TEST_SUITE_P(Lines, RejectedLine, ::testing::ValuesIn(rejectedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrackerResponse, StrayCrEarlyInALineRejectsThatLineAndTheNextDecodes) {
  // The CR early on stands alone: what follows it is too short for a record, so the line is
  // rejected as it came, and the record after it is in step.
  const std::string strayLine = "0\r" + recordOf('1', station2Values).substr(2);
  jtest::DebugCapture capture;
  TrackerHarness h;
  h.feed(strayLine + "\r\n" + station2);
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"unexpected length, expected 45", strayLine}));
  ASSERT_EQ(h.sink->count(1), 1u);
  EXPECT_EQ(h.integerPortsDelivered(), sensorPorts(1));
  expectSensor(h, 1, station2Values);
}

TEST(TrackerResponse, ModuleOpenedBetweenCrAndLfDecodesTheFirstWholeRecord) {
  // The first byte seen is the LF of a record that went before: it stands alone, and the record
  // after it decodes with nothing rejected, in either order of the line end.
  for (const std::string lineEnd : {"\r\n", "\n\r"}) {
    jtest::DebugCapture capture;
    TrackerHarness h;
    h.feed(lineEnd.substr(1) + recordOf('2', station2Values) + lineEnd);
    EXPECT_TRUE(capture.texts().empty());
    EXPECT_EQ(h.sink->count(1), 1u);
    expectSensor(h, 1, station2Values);
  }
}

// A stray CR or LF, put in or written over a byte, at every offset of the middle one of three
// records (its line end included) and with the stream cut into chunks of every size: the first
// and last records always decode, the middle one decodes with its own values or is one rejected
// line, and no record is ever made of bytes that held a line end.
TEST(TrackerResponse, StrayLineEndCostsAtMostTheRecordItFallsInto) {
  const int firstValues[6] = {1234, -1, 2, -3, 4, -5};
  const int middleValues[6] = {-9876, 10, -20, 30, -40, 50};
  const int lastValues[6] = {555, 66, -77, 888, -999, 17999};
  for (const std::string lineEnd : {"\r\n", "\n\r"}) {
    const std::string first = recordOf('1', firstValues) + lineEnd;
    const std::string middle = recordOf('2', middleValues) + lineEnd;
    const std::string last = recordOf('3', lastValues) + lineEnd;
    TrackerHarness clean;
    clean.feed(first + middle + last);
    const std::vector<std::string> wanted = clean.sink->blocks(1);
    ASSERT_EQ(wanted.size(), 3u);
    for (const char stray : {'\r', '\n'}) {
      for (const bool overwrite : {false, true}) {
        for (std::size_t offset = 0; offset <= middle.size(); ++offset) {
          std::string hit = middle;
          if (overwrite) {
            if (offset == middle.size() || hit[offset] == stray) continue;
            hit[offset] = stray;
          } else {
            hit.insert(offset, 1, stray);
          }
          const std::string stream = first + hit + last;
          const std::string what = std::string(overwrite ? "overwrite" : "insert") + (stray == '\r' ? " CR" : " LF") +
                                   " at " + std::to_string(offset) + (lineEnd == "\r\n" ? ", CR LF" : ", LF CR");
          jtest::DebugCapture capture;
          TrackerHarness h;
          h.feed(stream);
          const std::vector<std::string> blocks = h.sink->blocks(1);
          const std::vector<std::string> traces = capture.texts();
          const bool middleDecoded = blocks.size() == 3;
          ASSERT_EQ(blocks.front(), wanted[0]) << what;
          ASSERT_EQ(blocks.back(), wanted[2]) << what;
          if (middleDecoded) {
            ASSERT_EQ(blocks, wanted) << what;
            ASSERT_TRUE(traces.empty()) << what;
          } else {
            ASSERT_EQ(blocks.size(), 2u) << what;
            ASSERT_EQ(traces.size(), 2u) << what << ": one rejected line";
          }
          for (std::size_t size = 1; size < stream.size(); ++size) {
            h.sink->clear();
            capture.clear();
            for (std::size_t at = 0; at < stream.size(); at += size) h.feed(stream.substr(at, size));
            ASSERT_EQ(h.sink->blocks(1), blocks) << what << ", chunks of " << size;
            ASSERT_EQ(capture.texts(), traces) << what << ", chunks of " << size;
          }
        }
      }
    }
  }
}

class StationByte : public ::testing::TestWithParam<char> {};

TEST_P(StationByte, OtherThanOneToFourMeansTheFirstSensor) {
  const int values[6] = {11, 22, 33, 44, 55, 66};
  TrackerHarness h;
  h.feed(recordOf(GetParam(), values) + "\r\n");
  EXPECT_EQ(h.integerPortsDelivered(), sensorPorts(0));
  expectSensor(h, 0, values);
}

INSTANTIATE_TEST_SUITE_P(Bytes, StationByte, ::testing::Values('0', '5', 'a', 'Z', ' ', '1'));

TEST(TrackerResponse, RecordsForSensorsNotShownStillUpdateTheirEntries) {
  const int values[6] = {1, 2, 3, 4, 5, 6};
  TrackerHarness h(1);  // outputs 8 and up do not exist
  h.feed(recordOf('3', values) + "\r\n");
  EXPECT_EQ(h.tracker->x[2], 1);
  EXPECT_EQ(h.tracker->roll[2], 6);
  EXPECT_EQ(h.sink->count(1), 1u);
  EXPECT_EQ(h.integerPortsDelivered(), std::vector<int>{});
}

TEST(TrackerResponse, RecoversAfterAGarbageBurst) {
  // A wrong baud rate fills the line without any line end; good records follow. The first line
  // end closes the full garbage line (rejected), and every record after it decodes.
  std::string garbage;
  for (int i = 0; i < 500; ++i) garbage += static_cast<char>(0x80 + i % 100);
  const int values[6] = {-101, 202, -303, 404, -505, 606};
  const std::string good = recordOf('1', values) + "\r\n";
  jtest::DebugCapture capture;
  TrackerHarness h;
  h.feedChunks({garbage.substr(0, 250), garbage.substr(250), good + good.substr(0, 20), good.substr(20), good});
  EXPECT_EQ(capture.count("unexpected length, expected 45"), 1u);
  EXPECT_EQ(h.sink->count(1), 2u);
  expectSensor(h, 0, values);
}

TEST(TrackerResponse, BytesBeforeALoneLineEndAreOneRejectedLineAndTheRecordAfterDecodes) {
  // Short garbage fits in the line with the record; long garbage fills it, and is given up when
  // the record's bytes need the room.
  for (const std::size_t garbageSize : {std::size_t{5}, std::size_t{160}, std::size_t{198}}) {
    const std::string garbage(garbageSize, 'g');
    jtest::DebugCapture capture;
    TrackerHarness h;
    h.feed(garbage + "\n" + station2);
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"unexpected length, expected 45", garbage}))
        << garbageSize << " bytes";
    EXPECT_EQ(h.sink->count(1), 1u) << garbageSize << " bytes";
    expectSensor(h, 1, station2Values);
  }
}

TEST(TrackerResponse, FullLineIsRejectedWholeOnceItsLineEndArrives) {
  jtest::DebugCapture capture;
  TrackerHarness h;
  h.feed(std::string(250, 'g'));
  EXPECT_EQ(std::strlen(h.tracker->responseText), 199u);
  h.feed("tail\r\n" + station2);
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"unexpected length, expected 45", std::string(199, 'g')}));
  EXPECT_EQ(h.sink->count(1), 1u);
}

// decodeField: only the template's length counts, spaces lead, points vanish.
struct FieldCase {
  const char* field;
  int value;
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.field << ' ' << c.value; }

class Field : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Field, DecodesToHundredths) {
  EXPECT_EQ(decodeField("Sxxx.xx", GetParam().field), GetParam().value) << "'" << GetParam().field << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, Field,
    ::testing::Values(FieldCase{"   1.23", 123}, FieldCase{"  -0.75", -75}, FieldCase{"-101.50", -10150},
                      FieldCase{" 179.99", 17999}, FieldCase{"+999.99", 99999}, FieldCase{"       ", 0},
                      FieldCase{"  . . .", 0}, FieldCase{"  -  12", 0}, FieldCase{"   12ab", 12},
                      FieldCase{"1.2.3.4", 1234}, FieldCase{"  7.0599999", 7059}, FieldCase{"\t  1.00", 100}));

TEST(TrackerResponse, FieldConsumesExactlyItsTemplateLength) {
  // The neighbouring field's digits never leak in, even when this one is short of them.
  EXPECT_EQ(decodeField("Sxxx.xx", "  -1.2345.67"), -123);
  EXPECT_EQ(decodeField("xx", "123"), 12);
  EXPECT_EQ(decodeField("", "123"), 0);
}

}  // namespace
