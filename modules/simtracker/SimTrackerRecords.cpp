#include "SimTrackerRecords.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace simtracker {

namespace {

// The station's three leading bytes, six fields, then CR LF.
static_assert(recordLength == 3 + 6 * fieldLength + 2);

constexpr int limits[6] = {positionLimit, positionLimit,  positionLimit,
                           azimuthLimit,  elevationLimit, rollLimit};

// A uniform number in [low, high) from the engine's raw output, which (unlike the standard
// distributions) is the same on every platform for a given seed.
double uniform(std::mt19937& engine, double low, double high) {
  return low + (high - low) * (static_cast<double>(engine()) / 4294967296.0);
}

}  // namespace

std::string formatField(int hundredths) {
  std::string field(fieldLength, ' ');
  writeField(field.data(), hundredths);
  return field;
}

void writeField(char* field, int hundredths) {
  hundredths = std::clamp(hundredths, -99999, 99999);
  const bool negative = hundredths < 0;
  int magnitude = negative ? -hundredths : hundredths;
  // Right to left into the field's seven characters: two decimals, the point, the whole part,
  // the sign, then spaces. A device's cycle formats 24 of them, so no temporary strings.
  int at = fieldLength;
  field[--at] = static_cast<char>('0' + magnitude % 10);
  field[--at] = static_cast<char>('0' + magnitude / 10 % 10);
  field[--at] = '.';
  magnitude /= 100;
  do {
    field[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (negative) field[--at] = '-';
  while (at > 0) field[--at] = ' ';
}

Motion::Motion(std::uint32_t seed) {
  std::mt19937 engine(seed);
  for (auto& station : waves_) {
    for (int k = 0; k < 6; ++k) {
      const double limit = limits[k];
      // Centre and amplitude together never pass the limit.
      const double centre = uniform(engine, -0.3, 0.3) * limit;
      const double room = limit - std::abs(centre);
      station[k] = {centre, uniform(engine, 0.3, 1.0) * room, uniform(engine, 0.05, 0.5),
                    uniform(engine, 0.0, 2 * std::numbers::pi)};
    }
  }
}

Pose Motion::at(int station, double seconds) const {
  Pose pose{};
  const auto& waves = waves_[std::clamp(station, 1, maxStations) - 1];
  for (int k = 0; k < 6; ++k) {
    const Wave& w = waves[k];
    const double value = w.centre + w.amplitude * std::sin(2 * std::numbers::pi * w.frequency * seconds + w.phase);
    pose.values[k] = std::clamp(static_cast<int>(std::lround(value)), -limits[k], limits[k]);
  }
  return pose;
}

std::string formatRecord(int station, const Pose& pose) {
  std::string record(recordLength, ' ');
  writeRecord(record.data(), station, pose);
  return record;
}

void writeRecord(char* out, int station, const Pose& pose) {
  *out++ = '0';
  *out++ = static_cast<char>('0' + std::clamp(station, 1, maxStations));
  *out++ = ' ';
  for (int value : pose.values) {
    writeField(out, value);
    out += fieldLength;
  }
  *out++ = '\r';
  *out = '\n';
}

}  // namespace simtracker
