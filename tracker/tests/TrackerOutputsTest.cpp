// What links read from the outputs: the command, the 28-byte data block and the integers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "JBlockData.h"
#include "JIntegerData.h"
#include "TrackerHarness.h"

using jtest::tracker::recordOf;
using jtest::tracker::TrackerHarness;

namespace {

// Reads the text as 32-bit integers with the least significant byte first, whatever the byte order
// of the machine. Up to three bytes left over at the end are ignored. The bytes 00 FF FF FF become
// 0xFFFFFF00, which is -256.
std::vector<std::int32_t> integersOf(const std::string& block) {
  std::vector<std::int32_t> values;
  for (std::size_t at = 0; at + 4 <= block.size(); at += 4) {
    std::uint32_t bits = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one. Without the
    // unsigned cast, a byte of 0x80 or more could be sign-extended and set all the bits above it.
    for (int i = 3; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(block[at + i]);
    values.push_back(static_cast<std::int32_t>(bits));
  }
  return values;
}

TEST(TrackerOutputs, BeforeAnythingBothBlocksAreEmpty) {
  TrackerHarness h;
  JLinkObj& command = *const_cast<JLinkObj*>(h.runtime.links()[3]);  // tracker.0 -> sink.0
  ASSERT_EQ(command.fromPort, 0);
  JLinkObj& block = *const_cast<JLinkObj*>(h.runtime.links()[4]);
  ASSERT_EQ(block.fromPort, 1);
  // Read as any module reads an output outside a delivery: through the link's access.
  JBlock commandValue = JBlock::fromBytes("stale", 5);
  command.access(JBlockData(commandValue));
  EXPECT_EQ(commandValue.size(), 0);
  JBlock blockValue = JBlock::fromBytes("stale", 5);
  block.access(JBlockData(blockValue));
  EXPECT_EQ(blockValue.size(), 0);
}

// The block begins with the sensor index counted from zero, so station '3' gives 2. The same six
// values appear on outputs 14 to 19, since 2 + 6 * 2 = 14.
TEST(TrackerOutputs, DataBlockHoldsTheSevenIntegersOfTheRecord) {
  const int values[6] = {11, 22, 33, 44, 55, 66};
  TrackerHarness h;
  h.feed(recordOf('3', values) + "\r\n");
  const auto blocks = h.sink->blocks(1);
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].size(), 28u);
  EXPECT_EQ(integersOf(blocks[0]), (std::vector<std::int32_t>{2, 11, 22, 33, 44, 55, 66}));
  for (int k = 0; k < 6; ++k) EXPECT_EQ(h.last(14 + k), values[k]);
  // Least significant byte first, as a block over an int lays it out.
  EXPECT_EQ(blocks[0][0], 2);
  EXPECT_EQ(blocks[0][4], 11);

  // -99999 prints as -999.99 and fills all 7 bytes of its field, so no blank separates it from the
  // field before it.
  const int negative[6] = {-1, -99999, 99999, 0, -256, 256};
  h.feed(recordOf('1', negative) + "\r\n");
  EXPECT_EQ(integersOf(h.sink->blocks(1).back()), (std::vector<std::int32_t>{0, -1, -99999, 99999, 0, -256, 256}));
}

TEST(TrackerOutputs, BlockDescribesTheLastRecordWhileOtherSensorsKeepTheirValues) {
  const int second[6] = {201, 202, 203, 204, 205, 206};
  const int first[6] = {101, 102, 103, 104, 105, 106};
  TrackerHarness h;
  h.feed(recordOf('2', second) + "\r\n");
  const std::string earlier = h.sink->blocks(1).back();
  h.feed(recordOf('1', first) + "\r\n");
  EXPECT_EQ(integersOf(h.sink->blocks(1).back()), (std::vector<std::int32_t>{0, 101, 102, 103, 104, 105, 106}));
  EXPECT_EQ(integersOf(earlier)[0], 1);  // a value handed over earlier is not changed afterwards

  // Reading the outputs again (outside a delivery) gives each sensor's last values.
  for (const JLinkObj* link : h.runtime.links()) {
    if (link->from != h.tracker || link->fromPort < 2) continue;
    const int s = (link->fromPort - 2) / 6;
    const int k = (link->fromPort - 2) % 6;
    const int expected = s == 0 ? first[k] : s == 1 ? second[k] : 0;
    int value = -12345;
    const_cast<JLinkObj*>(link)->access(JIntegerData(value));
    EXPECT_EQ(value, expected) << "output " << link->fromPort;
  }
}

// Every entry gets a different number, so a swapped sensor or quantity cannot pass unnoticed. Port
// 25 must read 1000 * 3 + 5 = 3005.
TEST(TrackerOutputs, IntegerOutputsMapToSensorAndQuantity) {
  JTrackerObj tracker;
  int* const entries[6] = {tracker.x, tracker.y, tracker.z, tracker.azimuth, tracker.elevation, tracker.roll};
  for (int s = 0; s < 4; ++s) {
    for (int k = 0; k < 6; ++k) entries[k][s] = 1000 * s + k;
  }
  JLinkObj link(&tracker, 0, nullptr, 0);
  for (int port = 2; port < 26; ++port) {
    // No entry holds -1, so an access that writes nothing fails the comparison.
    int read = -1;
    tracker.access(port, link, JIntegerData(read));
    EXPECT_EQ(read, 1000 * ((port - 2) / 6) + (port - 2) % 6) << "output " << port;
  }
  // These ports lie at the edges of the sensor groups and are written out by hand, as a check that
  // does not use the formula above.
  int roll0 = -1, x1 = -1, y1 = -1, roll3 = -1;
  tracker.access(7, link, JIntegerData(roll0));
  tracker.access(8, link, JIntegerData(x1));
  tracker.access(9, link, JIntegerData(y1));
  tracker.access(25, link, JIntegerData(roll3));
  EXPECT_EQ(roll0, tracker.roll[0]);
  EXPECT_EQ(x1, tracker.x[1]);
  EXPECT_EQ(y1, tracker.y[1]);
  EXPECT_EQ(roll3, tracker.roll[3]);
}

// Two reads in a row must give equal bytes, and the module's own block must still hold its 28
// bytes afterwards.
TEST(TrackerOutputs, ReadingAnOutputChangesNothing) {
  const int values[6] = {5, 6, 7, 8, 9, 10};
  TrackerHarness h;
  h.feed(recordOf('1', values) + "\r\n");
  JLinkObj link(h.tracker, 1, nullptr, 0);
  JBlock first, second;
  h.tracker->access(1, link, JBlockData(first));
  h.tracker->access(1, link, JBlockData(second));
  EXPECT_TRUE(first.sameBytes(second));
  EXPECT_TRUE(first.sameBytes(h.tracker->dataBlock));
  EXPECT_EQ(h.tracker->dataBlock.size(), 28);
}

// A class derived from the tracker whose access adds 1000 to every integer output: a link reads
// each output through access, every time, so the sink gets the record's values plus 1000.
class OffsetTrackerObj : public JTrackerObj {
 public:
  void access(int port, JLinkObj& link, const JDataType& data) override {
    if (port < 2) {
      JTrackerObj::access(port, link, data);
      return;
    }
    int value = 0;
    JTrackerObj::access(port, link, JIntegerData(value));
    data.setValue(value + 1000);
  }
};

TEST(TrackerOutputs, ADerivedClassesAccessIsWhatLinksRead) {
  const int values[6] = {5, 6, 7, 8, 9, 10};
  TrackerHarness h(4, std::make_unique<OffsetTrackerObj>());
  h.feed(recordOf('1', values) + "\r\n");
  for (int k = 0; k < 6; ++k) EXPECT_EQ(h.last(2 + k), values[k] + 1000) << "output " << 2 + k;
  EXPECT_EQ(integersOf(h.sink->blocks(1).back()), (std::vector<std::int32_t>{0, 5, 6, 7, 8, 9, 10}));
}

struct WaitingCase {
  const char* name;
  int waitingOn;  // an output with a delivery queued before the record's; -1: none
};
void PrintTo(const WaitingCase& c, std::ostream* out) { *out << c.name; }

class RecordOrder : public ::testing::TestWithParam<WaitingCase> {};

// A record's x, y, z, azimuth, elevation, roll and block reach a module in the order the tracker
// broadcasts them, behind a delivery broadcast before them on any of those links.
TEST_P(RecordOrder, TheSixValuesAndTheBlockReachAModuleInBroadcastOrder) {
  const WaitingCase& c = GetParam();
  const int values[6] = {11, 22, 33, 44, 55, 66};
  TrackerHarness h;
  // The record's chunk is queued first, so the earlier broadcast still waits while the tracker's
  // engine announces the record.
  h.source->sendBytes(0, recordOf('2', values) + "\r\n");
  if (c.waitingOn >= 0) h.tracker->broadcast(c.waitingOn);
  h.runtime.runPending();
  std::vector<int> ports;
  for (const auto& d : h.sink->deliveries()) ports.push_back(d.port);
  std::vector<int> expected;
  if (c.waitingOn >= 0) expected.push_back(c.waitingOn);
  for (int port = 8; port <= 13; ++port) expected.push_back(port);
  expected.push_back(1);
  EXPECT_EQ(ports, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordOrder,
                         ::testing::Values(WaitingCase{"NothingWaiting", -1}, WaitingCase{"OneWaitingOnX", 8},
                                           WaitingCase{"OneWaitingOnRoll", 13}, WaitingCase{"OneWaitingOnTheBlock", 1}),
                         [](const ::testing::TestParamInfo<WaitingCase>& info) { return std::string(info.param.name); });

}  // namespace

// A reader that keeps a record's data block keeps that record's bytes while later records come;
// blocks no reader holds any more may carry later records, each read giving its own record.
TEST(TrackerOutputs, AKeptDataBlockNeverChangesWhileLaterRecordsArrive) {
  TrackerHarness h;
  JLinkObj link(h.tracker, 1, nullptr, 0);
  auto record = [](int n) {
    const int values[6] = {n, n + 1, n + 2, n + 3, n + 4, n + 5};
    return recordOf('2', values) + "\r\n";
  };
  // The leading 1 is the zero-based index of station '2', which every record here uses.
  auto expected = [](int n) { return std::vector<std::int32_t>{1, n, n + 1, n + 2, n + 3, n + 4, n + 5}; };
  std::vector<JBlock> kept;
  for (int n = 0; n < 6; ++n) {
    h.feed(record(100 * n));
    JBlock read;
    h.tracker->access(1, link, JBlockData(read));
    if (n % 2 == 0) kept.push_back(read);  // every other record is kept, the rest let go
    EXPECT_EQ(integersOf(read.str()), expected(100 * n)) << "record " << n;
  }
  // Records 0, 2 and 4 were kept and start at 0, 200 and 400, hence 200 * i. They are compared
  // only after the last record has arrived, when any reuse of a kept block would show.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(integersOf(kept[i].str()), expected(200 * static_cast<int>(i))) << "kept block " << i;
  }
  h.sink->clear();
}

// A flood: chunks of many records queued before any runs, so that every record is decoded while
// the blocks of those before it still wait to be delivered. Each delivery carries its own
// record, in the first flood (new blocks) and in the second (blocks let go by then, written
// again).
TEST(TrackerOutputs, RecordsDecodedAheadOfTheirDeliveriesEachArriveWithTheirOwnBlock) {
  TrackerHarness h;
  auto record = [](int n) {
    const int values[6] = {n, -n, n + 1, n + 2, n + 3, n + 4};
    return recordOf('1', values) + "\r\n";
  };
  int next = 0;
  for (int flood = 0; flood < 2; ++flood) {
    h.sink->clear();
    const int first = next;
    for (int chunk = 0; chunk < 3; ++chunk) {
      std::string bytes;
      for (int i = 0; i < 10; ++i) bytes += record(next++);
      h.source->sendBytes(0, bytes);
    }
    h.runtime.runPending();
    const std::vector<std::string> blocks = h.sink->blocks(1);
    ASSERT_EQ(blocks.size(), 30u) << "flood " << flood;
    for (int i = 0; i < 30; ++i) {
      const int n = first + i;
      EXPECT_EQ(integersOf(blocks[static_cast<std::size_t>(i)]), (std::vector<std::int32_t>{0, n, -n, n + 1, n + 2, n + 3, n + 4}))
          << "flood " << flood << ", record " << i;
    }
  }
}
