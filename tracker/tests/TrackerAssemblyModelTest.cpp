// Line assembly and field decoding against plain models of their rules. The module moves bytes
// in runs and spans and reads a field in one pass; these models take one byte at a time, as the
// rules are stated, and the two must agree on every input, however it is cut.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TrackerHarness.h"

using jtest::tracker::recordOf;
using jtest::tracker::TrackerHarness;

namespace {

constexpr std::size_t lineLimit = 199;

// Chunks become texts of at most 199 bytes with their zeros left out; a line ends once both a CR
// and an LF have been seen, losing its last two bytes unless that would leave two or fewer, or
// unless the line is full (199 bytes), when it is handed over whole. A full line stores no more
// bytes but still looks at each one for the line end.
struct LineModel {
  std::string line;
  bool gotCR = false;
  bool gotLF = false;
  std::vector<std::string> handed;

  void chunk(const std::string& bytes) {
    std::string kept;
    for (char c : bytes) {
      if (c != '\0') kept += c;
    }
    for (std::size_t at = 0; at < kept.size(); at += lineLimit) text(kept.substr(at, lineLimit));
  }

  void text(const std::string& bytes) {
    for (char c : bytes) {
      if (c == '\r') gotCR = true;
      if (c == '\n') gotLF = true;
      const bool ended = gotCR && gotLF;
      if (line.size() < lineLimit) {
        line += c;
        if (ended && line.size() < lineLimit && line.size() > 2) line.resize(line.size() - 2);
      }
      if (!ended) continue;
      gotCR = gotLF = false;
      handed.push_back(line);
      line.clear();
    }
  }
};

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Leading spaces (at most the template's length) are skipped; of the template's length in bytes
// that follow, the points are dropped (at most 199 bytes kept); the rest is read as a decimal
// integer with optional white space and sign, held within 32 bits.
int modelField(const std::string& templateText, const char* field) {
  std::size_t width = templateText.size();
  while (width > 0 && *field == ' ') {
    ++field;
    --width;
  }
  std::string kept;
  for (std::size_t i = 0; i < width && kept.size() < lineLimit; ++i) {
    if (field[i] != '.') kept += field[i];
  }
  std::size_t i = 0;
  while (i < kept.size() && isSpace(kept[i])) ++i;
  bool negative = false;
  if (i < kept.size() && (kept[i] == '+' || kept[i] == '-')) negative = kept[i++] == '-';
  long long magnitude = 0;
  for (; i < kept.size() && kept[i] >= '0' && kept[i] <= '9'; ++i) {
    magnitude = std::min(magnitude * 10 + (kept[i] - '0'), 1LL << 31);
  }
  if (negative) return static_cast<int>(-magnitude);
  return static_cast<int>(std::min(magnitude, static_cast<long long>(INT_MAX)));
}

// The data block a 45-byte line gives: station index and the six fields, least significant
// byte first.
std::string blockOf(const std::string& line) {
  const char station = line[1];
  const int values[7] = {station >= '1' && station <= '4' ? station - '1' : 0,
                         modelField("Sxxx.xx", line.c_str() + 3),
                         modelField("Sxxx.xx", line.c_str() + 10),
                         modelField("Sxxx.xx", line.c_str() + 17),
                         modelField("Sxxx.xx", line.c_str() + 24),
                         modelField("Sxxx.xx", line.c_str() + 31),
                         modelField("Sxxx.xx", line.c_str() + 38)};
  std::string block;
  for (int value : values) {
    const auto bits = static_cast<unsigned int>(value);
    for (int b = 0; b < 4; ++b) block += static_cast<char>((bits >> (8 * b)) & 0xFF);
  }
  return block;
}

// Replies as a confused serial line gives them: good records, records cut short, stray line
// ends and zeros, and bursts of garbage long enough to fill a line.
std::string randomReplies(std::mt19937& random) {
  const char loose[] = {'\r', '\n', '\0', 'a', '1', ' ', '.', '-', '\x85'};
  std::string bytes;
  for (int piece = 0; piece < 60; ++piece) {
    const int values[6] = {static_cast<int>(random() % 199999) - 99999, static_cast<int>(random() % 2000) - 1000,
                           0, 17999, -17999, static_cast<int>(random() % 100)};
    const std::string good = recordOf(static_cast<char>('0' + random() % 6), values);
    switch (random() % 8) {
      case 0:
      case 1:
      case 2:
        bytes += good + "\r\n";
        break;
      case 3:
        bytes += good.substr(0, random() % good.size());
        break;
      case 4:
        bytes += good + (random() % 2 != 0 ? "\n\r" : "\r\r\n");
        break;
      case 5:
        for (int n = static_cast<int>(random() % 8); n > 0; --n) bytes += loose[random() % sizeof loose];
        break;
      case 6:
        bytes += std::string(random() % 300, static_cast<char>('g' + random() % 3));
        break;
      default:
        bytes.insert(random() % (bytes.size() + 1), 1, '\0');
        break;
    }
  }
  return bytes;
}

TEST(TrackerAssemblyModel, RandomRepliesCutAnywhereGiveWhatTheModelGives) {
  std::mt19937 random(20240611);
  for (int trial = 0; trial < 40; ++trial) {
    const std::string replies = randomReplies(random);
    LineModel model;
    jtest::DebugCapture capture;
    TrackerHarness h;
    for (std::size_t at = 0; at < replies.size();) {
      const std::size_t size = 1 + random() % 600;
      const std::string chunk = replies.substr(at, size);
      at += size;
      model.chunk(chunk);
      h.feed(chunk);
      ASSERT_EQ(std::string(h.tracker->responseText), model.line) << "trial " << trial << " at " << at;
      ASSERT_EQ(h.tracker->gotCR != 0, model.gotCR) << "trial " << trial << " at " << at;
      ASSERT_EQ(h.tracker->gotLF != 0, model.gotLF) << "trial " << trial << " at " << at;
    }
    std::vector<std::string> traces;
    std::vector<std::string> blocks;
    for (const auto& line : model.handed) {
      if (line.size() == 45) {
        blocks.push_back(blockOf(line));
      } else {
        traces.push_back("unexpected length, expected 45");
        traces.push_back(line);
      }
    }
    ASSERT_EQ(capture.texts(), traces) << "trial " << trial;
    ASSERT_EQ(h.sink->blocks(1), blocks) << "trial " << trial;
    ASSERT_EQ(h.sink->count(), 7 * blocks.size()) << "trial " << trial;
  }
}

TEST(TrackerAssemblyModel, ZerosAtAPieceBoundaryLoseNoByte) {
  // Five records are 235 bytes: the first piece of 199 ends inside the fifth. Zeros just before,
  // at and after that cut are left out without moving any other byte across it.
  std::string chunk;
  const char stations[] = {'1', '2', '3', '4', '1'};
  for (int n = 0; n < 5; ++n) {
    const int values[6] = {10 * (n + 1), -1, 2, -3, 4, 100 * n};
    chunk += recordOf(stations[n], values) + "\r\n";
  }
  for (std::size_t cut : {197u, 198u, 199u, 200u}) {
    std::string zeroed = chunk;
    zeroed.insert(cut, 1, '\0');
    zeroed.insert(cut - 1, 2, '\0');
    jtest::DebugCapture capture;
    TrackerHarness h;
    h.feed(zeroed);
    EXPECT_EQ(h.sink->count(1), 5u) << "zeros at " << cut;
    EXPECT_TRUE(capture.texts().empty()) << "zeros at " << cut;
    EXPECT_EQ(h.sink->integers(2), (std::vector<int>{10, 50})) << "zeros at " << cut;  // first, fifth
    EXPECT_EQ(h.last(7), 400) << "zeros at " << cut;
    EXPECT_EQ(h.tracker->responseText[0], '\0') << "zeros at " << cut;
  }
}

TEST(TrackerAssemblyModel, RandomFieldsDecodeAsTheModelDecodes) {
  std::mt19937 random(7);
  const char alphabet[] = " .+-0123456789\t\nab";
  const std::vector<std::string> templates = {"", "x", "xx", "Sxxx.xx", "Sxxxxx.xx", "Sxxxxxx.xx",
                                              std::string(20, 'x'), std::string(260, 'x')};
  for (int trial = 0; trial < 20000; ++trial) {
    const std::string& templateText = templates[random() % templates.size()];
    std::string field(templateText.size() + 8, ' ');
    for (char& c : field) c = alphabet[random() % (sizeof alphabet - 1)];
    if (random() % 4 == 0) {
      // Long runs of digits, which only a wide template can overflow with.
      for (std::size_t i = random() % 4; i < field.size(); ++i) field[i] = static_cast<char>('0' + random() % 10);
    }
    ASSERT_EQ(decodeField(templateText.c_str(), field.c_str()), modelField(templateText, field.c_str()))
        << "template of " << templateText.size() << ", field '" << field << "'";
  }
}

}  // namespace
