// The tracker module's data block as the OSC module reads it: seven signed 32-bit little-endian
// integers (sensor index 0 to 3, then x, y, z, azimuth, elevation, roll in hundredths of the
// device's units), 28 bytes with no header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace osc {

constexpr int trackerBlockSize = 28;
constexpr int trackerSensors = 4;
constexpr int trackerFigures = 6;

struct TrackerFigures {
  int sensor = 0;  // 0 to 3; its OSC address says sensor + 1
  // x, y, z, azimuth, elevation, roll in the device's own units (the block's integers / 100).
  float values[trackerFigures] = {};
};

// The figures of one block; nothing when it is not a tracker data block, with the reason in
// `problem` when one is given.
std::optional<TrackerFigures> decodeTrackerBlock(const unsigned char* bytes, int size,
                                                 std::string* problem = nullptr);

std::int32_t readLittleEndian32(const unsigned char* bytes);

// The device figure of a block integer, as close as a float gets to integer / 100.
float deviceFigure(std::int32_t hundredths);

}  // namespace osc
