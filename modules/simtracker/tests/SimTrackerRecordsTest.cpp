// The simulated tracker's record layout and the motion of its stations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "JTrackerObj.h"
#include "SimTrackerRecords.h"

using namespace simtracker;

namespace {

// The value goes in as whole hundredths, and field is the exact seven-character text it must
// become, right-aligned with the sign directly before the digits.
struct FieldCase {
  int hundredths;
  const char* field;
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.field << ' ' << c.hundredths; }

class Field : public ::testing::TestWithParam<FieldCase> {};

// Each value makes a round trip: formatted, compared with the text, then decoded again. The
// decoded value is compared with the clamped input, because 123456 is written as " 999.99" and can
// only come back as 99999. The case -5 shows that the sign survives a whole part of zero.
TEST_P(Field, HasTheTrackersLayoutAndDecodesBack) {
  const std::string field = formatField(GetParam().hundredths);
  EXPECT_EQ(field, GetParam().field);
  EXPECT_EQ(decodeField("Sxxx.xx", field.c_str()), std::clamp(GetParam().hundredths, -99999, 99999));
}

INSTANTIATE_TEST_SUITE_P(Values, Field,
                         ::testing::Values(FieldCase{123, "   1.23"}, FieldCase{-75, "  -0.75"},
                                           FieldCase{-10150, "-101.50"}, FieldCase{17999, " 179.99"},
                                           FieldCase{0, "   0.00"}, FieldCase{-5, "  -0.05"},
                                           FieldCase{705, "   7.05"}, FieldCase{99999, " 999.99"},
                                           FieldCase{-99999, "-999.99"}, FieldCase{123456, " 999.99"}));

TEST(SimTrackerRecords, RecordHasTheDevicesLayout) {
  // Values are in hundredths, so -1234 becomes " -12.34". The field for -10150 fills all seven
  // characters, which is why it follows its neighbour without a space. The length is 3 for the
  // station and a space, 6 times 7 for the fields and 2 for the line end: 47.
  const Pose pose{{-1234, -10150, 705, 17999, -50, -9000}};
  EXPECT_EQ(formatRecord(1, pose), "01  -12.34-101.50   7.05 179.99  -0.50 -90.00\r\n");
  for (int station = 1; station <= maxStations; ++station) {
    const std::string record = formatRecord(station, pose);
    ASSERT_EQ(record.size(), static_cast<std::size_t>(recordLength));
    // Only the second digit is compared, which works for stations 1 to 9.
    EXPECT_EQ(record[1], '0' + station);
  }
}

TEST(SimTrackerRecords, MotionIsSmoothWithinRangeAndFixedByTheSeed) {
  // Listed in the order of Pose::values, since the loop below uses k as the index into both.
  const int limits[6] = {positionLimit, positionLimit, positionLimit, azimuthLimit, elevationLimit, rollLimit};
  for (std::uint32_t seed : {1u, 7u, 123456789u}) {
    const Motion motion(seed);
    const Motion again(seed);
    for (int station = 1; station <= maxStations; ++station) {
      // Time 0 is the starting point for the jump check, so the loop begins at step 1.
      Pose previous = motion.at(station, 0);
      for (int step = 1; step < 120 * 60; ++step) {  // one minute at 120 Hz
        const double t = step / 120.0;
        const Pose pose = motion.at(station, t);
        for (int k = 0; k < 6; ++k) {
          ASSERT_LE(std::abs(pose.values[k]), limits[k]) << "seed " << seed << " station " << station;
          // No jumps: a step of 1/120 s moves less than a twentieth of the range.
          ASSERT_LT(std::abs(pose.values[k] - previous.values[k]), limits[k] / 20) << "k " << k << " t " << t;
        }
        // A second Motion with the same seed must agree at every step.
        ASSERT_EQ(pose.values[0], again.at(station, t).values[0]);
        previous = pose;
      }
    }
  }
  // Changing just the seed, or just the station, must change the motion.
  EXPECT_NE(Motion(1).at(1, 3.0).values[0], Motion(2).at(1, 3.0).values[0]);
  EXPECT_NE(Motion(1).at(1, 3.0).values[0], Motion(1).at(2, 3.0).values[0]);
}

}  // namespace
