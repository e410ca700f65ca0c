// The data path: chunks of input 0 become lines, lines become records, records become the
// sensors' values and the data block.
#include <algorithm>
#include <cstring>
#include <string>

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

// Stores `value` least significant byte first, the layout of a block over an int.
void storeLittleEndian(char* at, int value) {
  const auto bits = static_cast<unsigned int>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

}  // namespace

int decodeField(const char* templateText, const char* field) {
  int width = static_cast<int>(std::strlen(templateText));
  while (width > 0 && *field == ' ') {
    ++field;
    --width;
  }
  char kept[JTrackerObj::textSize];
  int keptLength = 0;
  for (int i = 0; i < width && keptLength < JTrackerObj::textLimit; ++i) {
    if (field[i] != '.') kept[keptLength++] = field[i];
  }
  int i = 0;
  while (i < keptLength && isWhiteSpace(kept[i])) ++i;
  bool negative = false;
  if (i < keptLength && (kept[i] == '+' || kept[i] == '-')) negative = kept[i++] == '-';
  // Accumulated as a negative number, so that the most negative value needs no special case.
  long long value = 0;
  for (; i < keptLength && isDigit(kept[i]); ++i) {
    value = value * 10 - (kept[i] - '0');
    if (value < -2147483648LL) value = -2147483648LL;  // only a very wide template gets here
  }
  if (!negative) value = value == -2147483648LL ? 2147483647LL : -value;
  return static_cast<int>(value);
}

void JTrackerObj::takeChunk(JLinkObj& link) {
  JBlock chunk;
  link.access(JBytesData(chunk));
  // Every byte of the chunk counts: it is taken in pieces of at most textLimit bytes, and zero
  // bytes, which would end a text early, are left out.
  std::string bytes;
  receiveLock.lock();
  received += chunk;
  const int size = received.size();
  const char* data = received;
  bytes.reserve(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    if (data[i] != '\0') bytes.push_back(data[i]);
  }
  received.setSize(0);
  receiveLock.unlock();

  for (std::size_t taken = 0; taken < bytes.size();) {
    const std::size_t piece = std::min(bytes.size() - taken, static_cast<std::size_t>(textLimit));
    std::memcpy(receivedText, bytes.data() + taken, piece);
    receivedText[piece] = '\0';
    taken += piece;
    saveResponse(receivedText);
  }
}

void JTrackerObj::saveResponse(char* text) {
  for (const char* next = text; *next != '\0'; ++next) {
    const char c = *next;
    if (c == CR) gotCR = 1;
    if (c == LF) gotLF = 1;
    const bool lineEnded = gotCR != 0 && gotLF != 0;
    if (responseLength < textLimit) {
      responseText[responseLength++] = c;
      responseText[responseLength] = '\0';
      // A line that fills up on this byte is handed over whole, line end and all.
      if (lineEnded && responseLength < textLimit && responseLength > 2) {
        responseLength -= 2;
        responseText[responseLength] = '\0';
      }
    }
    // A full line is not stored into, but its bytes are still looked at for the line end, so
    // that assembly recovers once the replies make sense again.
    if (!lineEnded) continue;
    gotCR = 0;
    gotLF = 0;
    decodeResponse(responseText);
    responseLength = 0;
    responseText[0] = '\0';
  }
}

void JTrackerObj::decodeResponse(char* line) {
  if (std::strlen(line) != static_cast<std::size_t>(recordLength)) {
    JComponent::debug("unexpected length, expected 45");
    JComponent::debug(line);
    return;
  }
  const char station = line[stationOffset];
  const int s = station >= '1' && station <= '4' ? station - '1' : 0;
  int* const entries[6] = {x, y, z, azimuth, elevation, roll};
  for (int k = 0; k < 6; ++k) {
    entries[k][s] = decodeField(fieldTemplate, line + firstFieldOffset + fieldWidth * k);
  }
  for (int k = 0; k < 6; ++k) broadcast(6 * s + 2 + k);

  // The seven integers of the record, each laid out as a block over an int would lay it out.
  char block[7 * 4];
  storeLittleEndian(block, s);
  for (int k = 0; k < 6; ++k) storeLittleEndian(block + 4 * (k + 1), entries[k][s]);
  dataBlock = JBlock(sizeof block, block, JBlock::COPY);
  broadcast(1);
}
