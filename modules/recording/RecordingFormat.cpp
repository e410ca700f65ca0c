/*
 * Turns records into bytes and back. encode builds header and payload in one string for the caller
 * to write; Reader checks the magic in open, then next decodes one record per call from the file
 * position the last call left. Both sides use the same little-endian helpers and a 13-byte header
 * with kind at 0, time at 1 and length at 9.
 */
#include "RecordingFormat.h"

#include <cerrno>
#include <cstring>

namespace recording {

namespace {

// Lowest byte first: 1,500 is 0x5dc and begins dc 05, followed by zeros.
void putLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint64_t littleEndian(const unsigned char* in, int bytes) {
  std::uint64_t value = 0;
  // Goes from the last byte down, so 05 then dc gives 0x5dc again.
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

}  // namespace

std::string encode(Kind kind, std::uint64_t micros, const std::string& payload, std::uint32_t lost) {
  std::string out;
  out.reserve(headerLength + payload.size());
  out += static_cast<char>(kind);
  putLittleEndian(out, micros, 8);
  // A gap stores the lost count here and has no payload; one passed in is ignored.
  putLittleEndian(out, kind == Kind::data ? payload.size() : lost, 4);
  if (kind == Kind::data) out += payload;
  return out;
}

Reader::~Reader() { close(); }

bool Reader::open(const std::string& path, std::string* error) {
  close();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (error != nullptr) *error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  char head[magicLength] = {};
  if (std::fread(head, 1, magicLength, file) != magicLength || std::memcmp(head, magic, magicLength) != 0) {
    std::fclose(file);
    if (error != nullptr) {
      *error = "'" + path + "' is no recording (it does not start with \"JHREC 1\"): set \"timing\" to 0 to play its bytes as they are";
    }
    return false;
  }
  // Set only once the magic has matched, so a failed open leaves the reader closed.
  file_ = file;
  records_ = 0;
  return true;
}

void Reader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void Reader::rewind() {
  if (file_ == nullptr) return;
  std::fseek(file_, static_cast<long>(magicLength), SEEK_SET);
  records_ = 0;
}

Reader::Status Reader::next(Record* record) {
  if (file_ == nullptr) return Status::end;
  unsigned char head[headerLength];
  const std::size_t got = std::fread(head, 1, headerLength, file_);
  // No bytes at a record boundary is the normal end; 1 to 12 bytes are a header cut short.
  if (got == 0) return Status::end;
  if (got < headerLength) return Status::torn;
  const char kind = static_cast<char>(head[0]);
  if (kind != static_cast<char>(Kind::data) && kind != static_cast<char>(Kind::gap)) return Status::damaged;
  record->kind = static_cast<Kind>(kind);
  record->micros = littleEndian(head + 1, 8);
  record->length = static_cast<std::uint32_t>(littleEndian(head + 9, 4));
  record->bytes.clear();
  if (record->kind == Kind::data) {
    // Checked before the resize, so a damaged length cannot ask for up to 4 GiB.
    if (record->length > maxChunk) return Status::damaged;
    record->bytes.resize(record->length);
    if (std::fread(record->bytes.data(), 1, record->length, file_) != record->length) return Status::torn;
  }
  // Whole records only, gaps included; torn and damaged ones return earlier.
  ++records_;
  return Status::record;
}

}  // namespace recording
