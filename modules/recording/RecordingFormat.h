// The recording format: the bytes a module received, chunk by chunk, each with the time it
// arrived, so that a session can be played back at its own rhythm. JRecorderObj writes it,
// JReplayerObj plays it with "timing" 1; docs/recording.md describes it for other tools.
//
//   file    = magic record*
//   magic   = "JHREC 1\n"                      8 bytes
//   record  = kind time length payload
//   kind    = 'D' (a chunk of data) or 'G' (a gap: bytes that arrived but were not recorded)
//   time    = microseconds since the recording began, unsigned 64-bit little-endian
//   length  = unsigned 32-bit little-endian: the payload's size for 'D', the bytes lost for 'G'
//   payload = `length` bytes for 'D', none for 'G'
//
// A recording cut short (the recorder killed while writing) ends in a torn record: fewer bytes
// than its header or length promise. A reader reports it and keeps every whole record before.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace recording {

constexpr char magic[] = "JHREC 1\n";
constexpr std::size_t magicLength = 8;
constexpr std::size_t headerLength = 13;  // kind, time, length
constexpr std::uint32_t maxChunk = 16u << 20;  // a longer record is taken as damage

enum class Kind : char { data = 'D', gap = 'G' };

struct Record {
  Kind kind = Kind::data;
  std::uint64_t micros = 0;
  std::uint32_t length = 0;  // payload size, or bytes lost
  std::string bytes;         // the payload of a data record
};

// The bytes of one record.
std::string encode(Kind kind, std::uint64_t micros, const std::string& payload, std::uint32_t lost = 0);

// Reads a recording one record at a time, holding one record in memory.
class Reader {
 public:
  enum class Status { record, end, torn, damaged };

  Reader() = default;
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // False with `error` set when the file cannot be opened or does not start with the magic.
  bool open(const std::string& path, std::string* error);
  void close();
  // Back to the first record.
  void rewind();
  Status next(Record* record);
  long long records() const { return records_; }

 private:
  std::FILE* file_ = nullptr;
  long long records_ = 0;
};

}  // namespace recording
