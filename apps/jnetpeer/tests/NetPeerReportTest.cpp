/*
 * Pins the exact text that showLine, recordLine and isoTime produce, and how forEachBlock cuts a
 * stream into blocks. The report tests pass payloads through one helper whose other fields are
 * fixed, so a difference in output comes from the payload or the length limit. Expected values are
 * written out in full, and any change of format has to be made here too. The tests share no state
 * and read from string streams, so they need no running peer.
 */
#include "NetPeerReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "NetPeerInput.h"

using namespace std::string_literals;
using namespace jnetpeer;

namespace {

// The client, channel, sequence and time set here reappear literally in the expected lines and
// records below, so change them together.
PeerMessage message(std::string payload) {
  PeerMessage m;
  m.client = 2;
  m.channel = 3;
  m.sequence = 128;
  m.payload = std::move(payload);
  // 2026-12-22 15:44:45.123 UTC
  m.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797954285123LL));
  return m;
}

}  // namespace

TEST(NetPeerReport, ShowsTextAsTextAndEverythingElseAsHex) {
  struct Case {
    std::string payload;
    std::string line;
  };
  // An empty payload counts as text and leaves a space after the word. A tab is enough to turn the
  // line to hex here, although recordLine still treats it as text. The s suffix keeps the bytes
  // after an embedded zero; without it "a\0b" would arrive as one byte.
  const std::vector<Case> cases = {
      {"ABC", "client 2 channel 3 seq 128 size 3 text ABC"},
      {"", "client 2 channel 3 seq 128 size 0 text "},
      {"a\0b"s, "client 2 channel 3 seq 128 size 3 hex 61 00 62"},
      {"tab\there", "client 2 channel 3 seq 128 size 8 hex 74 61 62 09 68 65 72 65"},
      {"\xff", "client 2 channel 3 seq 128 size 1 hex ff"},
  };
  for (const Case& c : cases) EXPECT_EQ(showLine(message(c.payload)), c.line);
}

TEST(NetPeerReport, CutsLongPayloadsAndSaysHowMuchIsLeft) {
  // The limit counts payload bytes, not printed characters, while size stays that of the whole
  // payload: 10 bytes with a limit of 4 leave 6.
  EXPECT_EQ(showLine(message(std::string(10, 'x')), 4),
            "client 2 channel 3 seq 128 size 10 text xxxx ... (6 more bytes)");
  EXPECT_EQ(showLine(message(std::string(5, '\0')), 2),
            "client 2 channel 3 seq 128 size 5 hex 00 00 ... (3 more bytes)");
}

TEST(NetPeerReport, RecordsOneJsonObjectPerLine) {
  const std::string line = recordLine(message("A\0\xff"s));
  // Not even a final line break is returned.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const nlohmann::json record = nlohmann::json::parse(line);
  EXPECT_EQ(record["time"], "2026-12-22T15:44:45.123Z");
  EXPECT_EQ(record["client"], 2);
  EXPECT_EQ(record["channel"], 3);
  EXPECT_EQ(record["seq"], 128);
  EXPECT_EQ(record["size"], 3);
  EXPECT_EQ(record["hex"], "4100ff");
  EXPECT_FALSE(record.contains("text")) << "a binary payload keeps its hex alone";
}

// "text" comes with the hex only when the payload is text, so that a reader never mistakes
// replaced or control bytes for what was sent.
TEST(NetPeerReport, RecordsTextOnlyForText) {
  struct Case {
    std::string payload;
    bool text;
  };
  // The literal "\x03" "4" is split because a hex escape takes every hex digit that follows:
  // "\x034" would be the single character 4, which is text.
  const Case cases[] = {
      {"ABC", true},
      {"", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},  // two-, three- and four-byte forms
      {"tab\there\r\n", true},
      {"A\0B"s, false},
      {"\x03" "4", false},       // a type code
      {"\x7f", false},
      {"\xff", false},
      {"\xc3", false},           // cut short
      {"\xc0\xaf", false},      // overlong
      {"\xed\xa0\x80", false},  // a surrogate
      {"\xc2\x85", false},      // a C1 control character
  };
  for (const Case& c : cases) {
    const nlohmann::json record = nlohmann::json::parse(recordLine(message(c.payload)));
    EXPECT_EQ(record.contains("text"), c.text) << record["hex"];
    if (c.text) {
      // Parsing undoes the JSON escapes, so tab and line-break bytes must come back unchanged.
      EXPECT_EQ(record["text"], c.payload);
    }
  }
}

TEST(NetPeerReport, WritesTimesInUtcWithMilliseconds) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  EXPECT_EQ(isoTime(system_clock::time_point(milliseconds(0))), "1970-01-01T00:00:00.000Z");
  // A leap day in a century year, with the time fields padded to two digits.
  EXPECT_EQ(isoTime(system_clock::time_point(milliseconds(951782400999LL))),
            "2000-02-29T00:00:00.999Z");
}

TEST(NetPeerInput, CutsLinesOrChunks) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t chunk;
    std::vector<std::string> blocks;
  };
  // Chunk size 0 selects lines, which lose their "\n" or "\r\n"; an empty line is still a block.
  // Otherwise the blocks have that many bytes, the last one possibly fewer: 8 bytes in chunks of 3
  // give 3, 3 and 2.
  const std::vector<Case> cases = {
      {"lines", "one\ntwo\r\n\nlast", 0, {"one", "two", "", "last"}},
      {"final newline adds no block", "one\n", 0, {"one"}},
      {"nothing", "", 0, {}},
      {"chunks keep every byte", "ab\0\ncd\ne"s, 3, {"ab\0"s, "\ncd", "\ne"}},
      {"exact chunks", "abcdef", 3, {"abc", "def"}},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::vector<std::string> got;
    const std::size_t count = forEachBlock(in, c.chunk, [&](const std::string& b) {
      got.push_back(b);
      return true;
    });
    EXPECT_EQ(got, c.blocks) << c.name;
    EXPECT_EQ(count, c.blocks.size()) << c.name;
  }
}

TEST(NetPeerInput, StopsWhenTheReceiverSaysSo) {
  std::istringstream in("a\nb\nc\n");
  std::vector<std::string> got;
  forEachBlock(in, 0, [&](const std::string& b) {
    got.push_back(b);
    // False comes back with the second block, which is already stored, so "c" is not delivered.
    return got.size() < 2;
  });
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}
