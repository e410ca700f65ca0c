// The recording format read back: records as written, a recording cut at every byte of its last
// record reported torn with the whole ones before it kept, damage and strangers refused.
#include "RecordingFormat.h"

#include <gtest/gtest.h>

#include <fstream>

#include "TemporaryFolder.h"

namespace {

using recording::Kind;
using recording::Reader;

// 351 bytes: the magic of 8, then records of 17, 13 and 313. The payload bytes include zero and
// 0xff, and the last time needs five bytes, so a reader that kept only 32 bits would fail.
const std::string kRecording = std::string(recording::magic) + recording::encode(Kind::data, 0, std::string("\0\xff\r\n", 4)) +
                               recording::encode(Kind::gap, 1500, "", 4096) +
                               recording::encode(Kind::data, 0x123456789aULL, std::string(300, 'x'));

TEST(RecordingFormat, RecordsReadBackAsWritten) {
  jtest::TemporaryFolder folder("recording");
  Reader reader;
  ASSERT_TRUE(reader.open(folder.write("r.jhrec", kRecording), nullptr));
  recording::Record r;
  ASSERT_EQ(reader.next(&r), Reader::Status::record);
  EXPECT_EQ(r.kind, Kind::data);
  EXPECT_EQ(r.micros, 0u);
  EXPECT_EQ(r.bytes, std::string("\0\xff\r\n", 4));
  ASSERT_EQ(reader.next(&r), Reader::Status::record);
  EXPECT_EQ(r.kind, Kind::gap);
  EXPECT_EQ(r.micros, 1500u);
  EXPECT_EQ(r.length, 4096u);
  // The same Record is reused, so this also shows that the first record's payload has been
  // cleared.
  EXPECT_TRUE(r.bytes.empty());
  ASSERT_EQ(reader.next(&r), Reader::Status::record);
  EXPECT_EQ(r.micros, 0x123456789aULL);
  EXPECT_EQ(r.bytes, std::string(300, 'x'));
  EXPECT_EQ(reader.next(&r), Reader::Status::end);
  // Rewinding after the end must make the records readable again, without the magic being taken
  // for one.
  reader.rewind();
  ASSERT_EQ(reader.next(&r), Reader::Status::record);
  EXPECT_EQ(r.micros, 0u);
}

TEST(RecordingFormat, ACutAnywhereInTheLastRecordIsReportedTorn) {
  jtest::TemporaryFolder folder("recording");
  // 351 less 313 is 38, where the last header begins.
  const std::size_t lastStart = kRecording.size() - (recording::headerLength + 300);
  // Starts one byte in, because a cut exactly at 38 leaves two whole records and an ordinary end.
  // The cuts from 39 to 350 fall first in the header, then in the payload.
  for (std::size_t cut = lastStart + 1; cut < kRecording.size(); ++cut) {
    Reader reader;
    ASSERT_TRUE(reader.open(folder.write("cut.jhrec", kRecording.substr(0, cut)), nullptr));
    recording::Record r;
    EXPECT_EQ(reader.next(&r), Reader::Status::record);
    EXPECT_EQ(reader.next(&r), Reader::Status::record);
    ASSERT_EQ(reader.next(&r), Reader::Status::torn) << "cut at " << cut;
    // The torn record is not counted.
    EXPECT_EQ(reader.records(), 2);
  }
}

TEST(RecordingFormat, StrangersAndDamageAreRefused) {
  jtest::TemporaryFolder folder("recording");
  std::string error;
  Reader reader;
  // Long enough to fill the magic, so it is the comparison that refuses it.
  EXPECT_FALSE(reader.open(folder.write("plain.bin", "01  -12.34\r\n"), &error));
  EXPECT_NE(error.find("set \"timing\" to 0"), std::string::npos) << error;
  EXPECT_FALSE(reader.open(folder.path("missing"), &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  // An unknown kind followed by 12 more bytes: a full header, so the answer is damaged and not
  // torn.
  ASSERT_TRUE(reader.open(folder.write("bad.jhrec", std::string(recording::magic) + "X123456789012"), nullptr));
  recording::Record r;
  EXPECT_EQ(reader.next(&r), Reader::Status::damaged);
  // A length beyond any chunk a recorder writes is damage, not a 4 GiB allocation.
  ASSERT_TRUE(reader.open(folder.write("huge.jhrec", std::string(recording::magic) +
                                                         recording::encode(Kind::gap, 0, "", 0).replace(0, 1, "D").replace(9, 4, "\xff\xff\xff\xff")),
                          nullptr));
  // The gap record was turned into a data record with the length 0xffffffff, far above maxChunk.
  EXPECT_EQ(reader.next(&r), Reader::Status::damaged);
}

}  // namespace
