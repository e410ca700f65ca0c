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

// What line assembly hands on: a record to decode, or a line it rejects.
struct Handed {
  bool record;
  std::string text;
};

// Chunks become texts of at most 199 bytes with their zeros left out. A line ends at a CR and an
// LF next to each other, in either order; the pair is cut off. A CR or LF followed by anything
// but its partner stands alone: it stays in the line, and the record is what follows the last
// such byte. The line ends in a record when exactly 45 bytes follow it (the bytes before it, if
// any, are one rejected line), and is one rejected line otherwise; a pair alone is a rejected
// line of those two bytes. The line holds 199 bytes: a full one first gives up the bytes before
// its last lone line end as one rejected line; with none, it stores no more, and its next line
// end (alone or in a pair) closes it as one rejected line.
struct LineModel {
  std::string line;
  std::size_t recordStart = 0;
  bool overflowed = false;
  char pending = 0;  // a CR or LF not yet known to pair or stand alone
  std::vector<Handed> handed;

  void chunk(const std::string& bytes) {
    std::string kept;
    for (char c : bytes) {
      if (c != '\0') kept += c;
    }
    for (std::size_t at = 0; at < kept.size(); at += lineLimit) text(kept.substr(at, lineLimit));
  }

  void text(const std::string& bytes) {
    for (char c : bytes) take(c);
  }

  void take(char c) {
    const bool lineEnd = c == '\r' || c == '\n';
    if (lineEnd && pending != 0 && pending != c) {
      endLine(c);
      return;
    }
    if (pending != 0) standAlone();
    store(c);
    if (lineEnd) pending = c;
  }

  void store(char c) {
    if (line.size() == lineLimit && recordStart > 0) {
      if (recordStart > 1) reject(line.substr(0, recordStart - 1));
      line.erase(0, recordStart);
      recordStart = 0;
    }
    if (line.size() < lineLimit) {
      line += c;
    } else {
      overflowed = true;
    }
  }

  void standAlone() {
    pending = 0;
    if (overflowed) {
      reject(line);
      restart();
    } else {
      recordStart = line.size();
    }
  }

  void endLine(char partner) {
    pending = 0;
    if (overflowed) {
      reject(line);
    } else if (line.size() == 1) {
      reject(line + partner);
    } else {
      const std::string whole = line.substr(0, line.size() - 1);
      if (whole.size() - recordStart == 45) {
        if (recordStart > 1) reject(whole.substr(0, recordStart - 1));
        handed.push_back({true, whole.substr(recordStart)});
      } else {
        reject(whole);
      }
    }
    restart();
  }

  void reject(const std::string& text) { handed.push_back({false, text}); }
  void restart() {
    line.clear();
    recordStart = 0;
    overflowed = false;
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
// ends and zeros, records with a stray CR or LF inside, and bursts of garbage long enough to fill
// a line, with and without lone line ends in them.
std::string randomReplies(std::mt19937& random) {
  const char loose[] = {'\r', '\n', '\0', 'a', '1', ' ', '.', '-', '\x85'};
  std::string bytes;
  for (int piece = 0; piece < 60; ++piece) {
    const int values[6] = {static_cast<int>(random() % 199999) - 99999, static_cast<int>(random() % 2000) - 1000,
                           0, 17999, -17999, static_cast<int>(random() % 100)};
    const std::string good = recordOf(static_cast<char>('0' + random() % 6), values);
    switch (random() % 10) {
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
      case 7: {
        std::string stray = good + (random() % 2 != 0 ? "\r\n" : "\n\r");
        stray.insert(random() % (stray.size() + 1), 1, random() % 2 != 0 ? '\r' : '\n');
        bytes += stray;
        break;
      }
      case 8: {
        std::string burst(random() % 400, 'q');
        for (int n = static_cast<int>(random() % 4); n > 0 && !burst.empty(); --n) {
          burst[random() % burst.size()] = random() % 2 != 0 ? '\r' : '\n';
        }
        bytes += burst;
        break;
      }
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
      ASSERT_EQ(std::string(h.tracker->responseText), model.line) << "trial " << trial << " at " << at << " chunk " << ::testing::PrintToString(chunk);
      ASSERT_EQ(h.tracker->gotCR != 0, model.pending == '\r') << "trial " << trial << " at " << at;
      ASSERT_EQ(h.tracker->gotLF != 0, model.pending == '\n') << "trial " << trial << " at " << at;
    }
    std::vector<std::string> traces;
    std::vector<std::string> blocks;
    for (const auto& line : model.handed) {
      ASSERT_TRUE(!line.record || line.text.find_first_of("\r\n") == std::string::npos) << "trial " << trial;
      if (line.record) {
        blocks.push_back(blockOf(line.text));
      } else {
        traces.push_back("unexpected length, expected 45");
        traces.push_back(line.text);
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
