// The data path: chunks of input 0 become lines, lines become records, records become the
// sensors' values and the data block.
//
// Every record passes through here, so the path avoids work per byte where it can: a chunk is
// taken into a buffer the module keeps (no allocation per chunk), line assembly moves ordinary
// bytes in runs instead of one at a time, and a field is converted as it is read.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "JBytesData.h"
#include "JComponent.h"
#include "JTrackerObj.h"

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
const char* const fieldTemplate = "Sxxx.xx";
constexpr int fieldWidth = 7;
constexpr int firstFieldOffset = 3;
constexpr int stationOffset = 1;

bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The first CR or LF in [from, end), or end. Line assembly looks at only these bytes one by one;
// every other byte is simply stored, so the runs between them are moved at once. Sixteen bytes
// are compared at a time where the processor has the instructions for it, and never a byte
// outside the range: a line's 47 bytes cost some twenty instructions, where a library search
// that sets up its set of bytes on every call cost forty a call, three calls a line.
const char* findLineEnd(const char* from, const char* end) {
  const char* at = from;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(CR);
  const __m128i lf = _mm_set1_epi8(LF);
  const auto lineEndsIn = [&](const char* sixteen) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen));
    return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
  };
  for (; end - at >= 16; at += 16) {
    if (const int found = lineEndsIn(at)) return at + __builtin_ctz(static_cast<unsigned>(found));
  }
  if (at != end && end - from >= 16) {
    // The last sixteen bytes of the range, which overlap those already looked at: none of
    // those holds a line end, so the first one found lies at or after `at`.
    const char* const last = end - 16;
    const int found = lineEndsIn(last);
    return found != 0 ? last + __builtin_ctz(static_cast<unsigned>(found)) : end;
  }
#endif
  while (at != end && *at != CR && *at != LF) ++at;
  return at;
}

// The bytes of a field that take part in its number: the points are left out, and at most as
// many bytes are kept as a text buffer holds. Reads exactly `width` bytes of the field at most.
class KeptBytes {
 public:
  KeptBytes(const char* field, int width) : at_(field), end_(field + width) {}
  // The next kept byte, or -1 when there is none.
  int next() {
    while (at_ != end_ && *at_ == '.') ++at_;
    if (at_ == end_ || left_ == 0) return -1;
    --left_;
    return static_cast<unsigned char>(*at_++);
  }

 private:
  const char* at_;
  const char* const end_;
  int left_ = JTrackerObj::textLimit;
};

// Fields this narrow (the record's are 7 bytes) keep too few bytes to reach the text buffer's
// limit or to overflow an int, so they are read in one pass with no bounds on the way. Points
// vanish wherever they stand, which makes them as good as absent among the leading white space
// and between the sign and the digits.
constexpr int maxPlainWidth = 9;

int decodeNarrowField(const char* field, int width) {
  const char* at = field;
  const char* const end = field + width;
  while (at != end && (*at == '.' || isWhiteSpace(*at))) ++at;
  bool negative = false;
  if (at != end && (*at == '+' || *at == '-')) negative = *at++ == '-';
  int value = 0;
  for (; at != end; ++at) {
    const unsigned digit = static_cast<unsigned char>(*at) - static_cast<unsigned>('0');
    if (digit < 10) {
      value = value * 10 + static_cast<int>(digit);
    } else if (*at != '.') {
      break;
    }
  }
  return negative ? -value : value;
}

}  // namespace

// Aligned: the loop of the hottest function of the data path otherwise moves with whatever
// the linker puts before it, and ran 13 % slower in one build than in the next.
[[gnu::aligned(64)]] int decodeField(const char* templateText, const char* field) {
  int width = 0;
  while (templateText[width] != '\0') ++width;
  while (width > 0 && *field == ' ') {
    ++field;
    --width;
  }
  if (width <= maxPlainWidth) return decodeNarrowField(field, width);
  KeptBytes kept(field, width);
  int c = kept.next();
  while (c >= 0 && isWhiteSpace(static_cast<char>(c))) c = kept.next();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = kept.next();
  }
  // Accumulated as a negative number, so that the most negative value needs no special case.
  long long value = 0;
  for (; c >= 0 && isDigit(static_cast<char>(c)); c = kept.next()) {
    value = value * 10 - (c - '0');
    if (value < -2147483648LL) value = -2147483648LL;  // only a very wide template gets here
  }
  if (!negative) value = value == -2147483648LL ? 2147483647LL : -value;
  return static_cast<int>(value);
}

void JTrackerObj::takeChunk(JLinkObj& link) {
  // A delivered chunk is read where the link holds it: its bytes are only copied out below.
  // Outside a delivery it comes through access into the module's own handle, reused, so that
  // taking a chunk makes no new block.
  JBlock::Span chunkBytes{};
  const bool lent = link.deliveredSpan(chunkBytes);
  if (!lent) {
    link.access(JBytesData(chunk));
    chunkBytes = chunk.span();
  }
  // Every byte of the chunk counts: it is taken in pieces of at most textLimit bytes, and zero
  // bytes, which would end a text early, are left out.
  int kept = 0;
  bool inOnePiece = true;
  {
    JLockGuard guard(receiveLock);
    int size = chunkBytes.size;
    const char* data = chunkBytes.data;
    bool fromReceived = false;
    // Nothing is left in `received` as a rule (it is emptied below), so the chunk's bytes are
    // taken from the chunk itself; bytes left there (by a taking that failed half way) come
    // first, and then the chunk is appended to them as before.
    if (received.size() != 0) {
      if (lent) link.access(JBytesData(chunk));  // appending needs the chunk as a handle
      const int added = chunk.size();
      if (added > 0) {
        if (chunk.sharesReferentWith(received)) {
          received += chunk;
        } else {
          // Appended in place: the block keeps its storage from one chunk to the next.
          const int before = received.size();
          received.setSize(before + added);
          std::memcpy(static_cast<char*>(received) + before, static_cast<const char*>(chunk),
                      static_cast<std::size_t>(added));
        }
      }
      size = received.size();
      data = received;
      fromReceived = true;
    }
    // A chunk that fits in one piece (as a reply or a few do) goes straight into receivedText;
    // a longer one is kept whole first, since line assembly runs after the lock is let go.
    inOnePiece = size <= textLimit;
    char* into = receivedText;
    if (!inOnePiece) {
      if (takenBytes.size() < static_cast<std::size_t>(size)) takenBytes.resize(static_cast<std::size_t>(size));
      into = takenBytes.data();
    }
    // Zeros are rare: the bytes between them are moved in spans.
    for (int at = 0; at < size;) {
      const void* zero = std::memchr(data + at, '\0', static_cast<std::size_t>(size - at));
      const int spanEnd = zero != nullptr ? static_cast<int>(static_cast<const char*>(zero) - data) : size;
      std::memcpy(into + kept, data + at, static_cast<std::size_t>(spanEnd - at));
      kept += spanEnd - at;
      at = spanEnd + 1;
    }
    if (fromReceived) received.setSize(0);
  }

  // receivedText holds no zero byte before `kept` (zeros were left out), so its length is known.
  if (inOnePiece) {
    if (kept > 0) {
      receivedText[kept] = '\0';
      assembleLines(receivedText, static_cast<std::size_t>(kept));
    }
    return;
  }
  for (int taken = 0; taken < kept;) {
    const int piece = std::min(kept - taken, textLimit);
    std::memcpy(receivedText, takenBytes.data() + taken, static_cast<std::size_t>(piece));
    receivedText[piece] = '\0';
    taken += piece;
    assembleLines(receivedText, static_cast<std::size_t>(piece));
  }
}

void JTrackerObj::appendToLine(const char* bytes, int count) {
  if (count <= textLimit - responseLength) {  // as every byte of a well-formed reply is
    std::memcpy(responseText + responseLength, bytes, static_cast<std::size_t>(count));
    responseLength += count;
    responseText[responseLength] = '\0';
    return;
  }
  while (count > 0) {
    if (responseLength == textLimit) {
      if (recordStart == 0) {
        lineOverflowed = true;
        break;
      }
      // The bytes before the last lone line end can never be part of a record: they go as one
      // rejected line, and the record's bytes move to the front to make room.
      if (recordStart > 1) {
        responseText[recordStart - 1] = '\0';
        rejectLine(responseText);
      }
      responseLength -= recordStart;
      std::memmove(responseText, responseText + recordStart, static_cast<std::size_t>(responseLength));
      recordStart = 0;
    }
    const int stored = std::min(count, textLimit - responseLength);
    std::memcpy(responseText + responseLength, bytes, static_cast<std::size_t>(stored));
    responseLength += stored;
    bytes += stored;
    count -= stored;
  }
  responseText[responseLength] = '\0';
}

void JTrackerObj::saveResponse(char* text) { assembleLines(text, std::strlen(text)); }

// A line ends at a CR and an LF next to each other, in either order. A CR or LF that stands
// alone (line noise, or a module opened between the two bytes of a line end) is kept in the
// line, and the record is what follows the last such byte: a stray byte therefore costs at most
// the record it falls into, and never shifts a record's bytes into the next one.
void JTrackerObj::assembleLines(const char* text, std::size_t length) {
  const char* next = text;
  const char* const end = text + length;
  for (;;) {
    // Ordinary bytes cannot end a line: they are stored as a run while the line has room.
    const char* const run = next;
    next = findLineEnd(next, end);
    if (next != run) {
      if ((gotCR | gotLF) != 0) lineEndStoodAlone();
      appendToLine(run, static_cast<int>(next - run));
    }
    if (next == end) return;
    const char c = *next++;
    if ((c == CR && gotLF != 0) || (c == LF && gotCR != 0)) {
      endLine(c);
      continue;
    }
    if ((gotCR | gotLF) != 0) lineEndStoodAlone();
    if (responseLength < textLimit) {
      responseText[responseLength++] = c;
      responseText[responseLength] = '\0';
    } else {
      appendToLine(&c, 1);
    }
    if (c == CR) gotCR = 1;
    if (c == LF) gotLF = 1;
  }
}

void JTrackerObj::lineEndStoodAlone() {
  gotCR = 0;
  gotLF = 0;
  if (lineOverflowed) {
    // The bytes lost when the line filled up lie before this one: it is rejected as it stands,
    // and what follows may again be a record.
    rejectLine(responseText);
    restartLine();
    return;
  }
  recordStart = responseLength;
}

void JTrackerObj::endLine(char partner) {
  gotCR = 0;
  gotLF = 0;
  if (lineOverflowed) {
    rejectLine(responseText);
  } else if (responseLength == 1) {
    // A line end alone: it is its own line, shown as the two bytes it is.
    const char pair[3] = {responseText[0], partner, '\0'};
    rejectLine(pair);
  } else {
    // The first byte of the pair is the line's last stored byte.
    const int lineLength = responseLength - 1;
    responseText[lineLength] = '\0';
    if (lineLength - recordStart == recordLength) {
      if (recordStart > 1) {
        // Bytes before a lone line end, then a whole record: the bytes are the loss, the record
        // is not.
        responseText[recordStart - 1] = '\0';
        rejectLine(responseText);
      }
      decodeLine(responseText + recordStart, static_cast<std::size_t>(recordLength));
    } else {
      rejectLine(responseText);
    }
  }
  restartLine();
}

void JTrackerObj::restartLine() {
  responseLength = 0;
  recordStart = 0;
  lineOverflowed = false;
  responseText[0] = '\0';
}

void JTrackerObj::rejectLine(const char* line) {
  JComponent::debug("unexpected length, expected 45");
  JComponent::debug(line);
  linesRejected.store(linesRejected.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void JTrackerObj::decodeResponse(char* line) { decodeLine(line, std::strlen(line)); }

void JTrackerObj::decodeLine(char* line, std::size_t length) {
  if (length != static_cast<std::size_t>(recordLength)) {
    rejectLine(line);
    return;
  }
  const char station = line[stationOffset];
  const int s = station >= '1' && station <= '4' ? station - '1' : 0;
  const char* const fields = line + firstFieldOffset;
  x[s] = decodeField(fieldTemplate, fields);
  y[s] = decodeField(fieldTemplate, fields + fieldWidth);
  z[s] = decodeField(fieldTemplate, fields + 2 * fieldWidth);
  azimuth[s] = decodeField(fieldTemplate, fields + 3 * fieldWidth);
  elevation[s] = decodeField(fieldTemplate, fields + 4 * fieldWidth);
  roll[s] = decodeField(fieldTemplate, fields + 5 * fieldWidth);
  // x, y, z, azimuth, elevation and roll of the sensor, in that order.
  for (int k = 0; k < 6; ++k) broadcast(6 * s + 2 + k);

  // The seven integers of the record, each in its memory order as a block over an int shows it,
  // joined in one owning block: the handle that the last record's readers may still hold is
  // replaced, never written into. The oldest earlier block is written again when no reader
  // holds it any more, which spares two allocations and their release per record; while it is
  // still held, a new block is made and the spares grow by one.
  const int values[7] = {s, x[s], y[s], z[s], azimuth[s], elevation[s], roll[s]};
  char block[sizeof values];
  std::memcpy(block, values, sizeof values);
  std::shared_ptr<JBlockBytes> spare;
  if (!spareDataBytes.empty() && spareDataBytes.front().use_count() == 1) {
    spare = std::move(spareDataBytes.front());
    spareDataBytes.pop_front();
  }
  dataBlock.replaceWithCopy(spare, block, sizeof block);
  spareDataBytes.push_back(std::move(spare));  // the previous record's bytes
  if (spareDataBytes.size() > kMaxSpareDataBlocks) spareDataBytes.pop_front();
  recordsDecoded.store(recordsDecoded.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  broadcast(1);
}
