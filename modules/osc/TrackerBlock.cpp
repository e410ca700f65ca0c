#include "TrackerBlock.h"

namespace osc {

std::int32_t readLittleEndian32(const unsigned char* bytes) {
  const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                              std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
  return static_cast<std::int32_t>(value);
}

// Divided in double and rounded once to float: a float division of the rounded integer would
// round twice and miss the nearest float for large values.
float deviceFigure(std::int32_t hundredths) { return static_cast<float>(hundredths / 100.0); }

std::optional<TrackerFigures> decodeTrackerBlock(const unsigned char* bytes, int size,
                                                 std::string* problem) {
  auto refuse = [&](std::string why) -> std::optional<TrackerFigures> {
    if (problem != nullptr) *problem = std::move(why);
    return std::nullopt;
  };
  if (size != trackerBlockSize) {
    return refuse("a block of " + std::to_string(size) + " bytes; a tracker data block has " +
                  std::to_string(trackerBlockSize));
  }
  const std::int32_t sensor = readLittleEndian32(bytes);
  if (sensor < 0 || sensor >= trackerSensors) {
    return refuse("a block for sensor index " + std::to_string(sensor) +
                  "; a tracker data block names sensor index 0 to 3");
  }
  TrackerFigures figures;
  figures.sensor = sensor;
  for (int k = 0; k < trackerFigures; ++k) {
    figures.values[k] = deviceFigure(readLittleEndian32(bytes + 4 + 4 * k));
  }
  return figures;
}

}  // namespace osc
