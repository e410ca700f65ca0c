// RecordCode: how the line-latency bench numbers its records so that the receiver can tell which
// record each datagram or data message carries, whichever program sent it.
//
// A record of line L (0 to 3) and number N is a 45-byte tracker record of station L + 1 whose x
// field holds N mod 100,000 and whose y field N / 100,000 (both in hundredths, as the tracker
// decodes them), followed by CR LF: 47 bytes. The receiver finds L and N again in an OSC message
// (/tracker/<L+1> and six floats), in a socket client data block (sensor, x, y, ... as 32-bit
// little-endian integers), or in the record's own text (what the Pd patch sends).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace linelatency {

constexpr int kRecordBytes = 47;

struct RecordId {
  int line = -1;  // -1: not a record of this bench
  long number = 0;
};

inline void composeRecord(int line, long number, char out[kRecordBytes + 1]) {
  char text[96];  // room for any value, though the fields keep to 7 characters
  std::snprintf(text, sizeof text, "0%d %7.2f%7.2f%7.2f%7.2f%7.2f%7.2f\r\n", line + 1,
                static_cast<double>(number % 100000) / 100.0, static_cast<double>(number / 100000 % 100000) / 100.0,
                2.25, 90.0, -45.5, 1.0);
  std::memcpy(out, text, kRecordBytes);
  out[kRecordBytes] = '\0';
}

inline long numberFrom(long x, long y) { return y * 100000 + x; }

inline std::uint32_t bigEndian(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// An OSC message "/tracker/<n>" with at least two floats.
inline RecordId fromOsc(const unsigned char* data, std::size_t size) {
  RecordId id;
  if (size < 28 || std::memcmp(data, "/tracker/", 9) != 0 || data[9] < '1' || data[9] > '4') return id;
  if (std::memcmp(data + 12, ",ffffff", 7) != 0) return id;
  float x, y;
  const std::uint32_t xb = bigEndian(data + 20), yb = bigEndian(data + 24);
  std::memcpy(&x, &xb, 4);
  std::memcpy(&y, &yb, 4);
  id.line = data[9] - '1';
  id.number = numberFrom(std::lround(x * 100.0), std::lround(y * 100.0));
  return id;
}

// A tracker data block: sensor, x, y, z, azimuth, elevation, roll, 32-bit little-endian.
inline RecordId fromBlock(const unsigned char* data, std::size_t size) {
  RecordId id;
  if (size != 28) return id;
  std::int32_t v[3];
  std::memcpy(v, data, sizeof v);
  if (v[0] < 0 || v[0] > 3) return id;
  id.line = v[0];
  id.number = numberFrom(v[1], v[2]);
  return id;
}

// The record's own 45 or 47 bytes of text.
inline RecordId fromText(const unsigned char* data, std::size_t size) {
  RecordId id;
  if (size < 45 || data[1] < '1' || data[1] > '4') return id;
  auto field = [&](int at) {
    double value = 0;
    char text[8] = {};
    std::memcpy(text, data + at, 7);
    if (std::sscanf(text, "%lf", &value) != 1) return -1L;
    return std::lround(value * 100.0);
  };
  const long x = field(3), y = field(10);
  if (x < 0 || y < 0) return id;
  id.line = data[1] - '1';
  id.number = numberFrom(x, y);
  return id;
}

}  // namespace linelatency
