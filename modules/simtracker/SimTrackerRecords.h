// Records of the simulated tracker: the motion of its stations and the ASCII record layout of a
// Polhemus tracker.
//
// A record is 47 bytes: '0', the station digit, a space, six 7-byte fields "Sxxx.xx" (x, y, z
// in inches, azimuth, elevation, roll in degrees; a space stands for plus, and a negative value
// of three integer digits fills its field, so it abuts the field before it), then CR LF:
//   01  -12.34-101.50   7.05 179.99  -0.50 -90.00
#pragma once

#include <cstdint>
#include <string>

namespace simtracker {

constexpr int recordLength = 47;  // with CR LF
constexpr int maxStations = 4;
// Ranges in hundredths: positions stay within +-99.99 inches, azimuth and roll within
// +-179.99 degrees, elevation within +-89.99 degrees.
constexpr int positionLimit = 9999;
constexpr int azimuthLimit = 17999;
constexpr int elevationLimit = 8999;
constexpr int rollLimit = 17999;

constexpr int fieldLength = 7;

// One value in hundredths as a 7-byte field; values beyond +-999.99 are clamped to it.
std::string formatField(int hundredths);
// The same field written at `out` (fieldLength bytes), with no string made.
void writeField(char* field, int hundredths);

// The six values of one station at one moment, in hundredths.
struct Pose {
  int values[6];  // x, y, z, azimuth, elevation, roll
};

// Smooth paths for every station, fixed by a seed: each value is a sum of slow sine waves with
// amplitudes, frequencies and phases drawn from the seed, kept inside the device's range.
class Motion {
 public:
  explicit Motion(std::uint32_t seed);
  Pose at(int station, double seconds) const;

 private:
  struct Wave {
    double centre, amplitude, frequency, phase;
  };
  Wave waves_[maxStations][6];
};

// One full record (47 bytes) of `station` (1 to 4).
std::string formatRecord(int station, const Pose& pose);
// The same record written at `out` (recordLength bytes), with no string made: a device's cycle
// formats its records into one buffer it keeps.
void writeRecord(char* out, int station, const Pose& pose);

}  // namespace simtracker
