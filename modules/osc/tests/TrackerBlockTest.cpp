// Reading the tracker's data block and checking the address setting, without a network.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "OscAddress.h"
#include "TrackerBlock.h"

namespace {

// Builds the block's bytes independently of the decoder and of the machine's byte order: 256
// becomes 00 01 00 00, and -1 four ff bytes.
std::string littleEndian(const std::vector<std::int32_t>& values) {
  std::string bytes;
  for (std::int32_t value : values) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((bits >> shift) & 0xff));
  }
  return bytes;
}

// Passes the string's length as the block size, so a test can make a block too short or too long
// simply by changing the string.
std::optional<osc::TrackerFigures> decode(const std::string& bytes, std::string* problem = nullptr) {
  return osc::decodeTrackerBlock(reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()), problem);
}

// No float lies closer to hundredths / 100 than `figure`.
void expectNearestFloat(float figure, std::int32_t hundredths) {
  const double exact = hundredths / 100.0;
  // Checks the two adjacent floats, one on each side. Near INT_MAX / 100 floats lie 2 apart, so an
  // error of almost 1 can still be the nearest.
  const double error = std::abs(static_cast<double>(figure) - exact);
  EXPECT_LE(error, std::abs(static_cast<double>(std::nextafter(figure, INFINITY)) - exact)) << hundredths;
  EXPECT_LE(error, std::abs(static_cast<double>(std::nextafter(figure, -INFINITY)) - exact)) << hundredths;
}

TEST(TrackerBlock, ReadsTheSensorAndSixFiguresInTheDevicesUnits) {
  const std::vector<std::vector<std::int32_t>> blocks = {
      {0, 0, 0, 0, 0, 0, 0},
      {1, 1234, -5678, 100, 18000, -9000, 17999},
      {2, 11, 22, 33, 44, 55, 66},
      {3, INT_MAX, INT_MIN, -1, 1, 99999, -99999},
      {0, 256, 65536, 16777216, -256, -65536, -16777216},  // every byte of the integers matters
  };
  for (const auto& block : blocks) {
    const auto figures = decode(littleEndian(block));
    // Must be an ASSERT: the lines below read the optional, which is only allowed when it holds
    // figures.
    ASSERT_TRUE(figures) << block[0];
    EXPECT_EQ(figures->sensor, block[0]);
    for (int k = 0; k < osc::trackerFigures; ++k) expectNearestFloat(figures->values[k], block[k + 1]);
  }
  // The plain cases read exactly as a person would write them.
  const auto figures = decode(littleEndian({1, 1234, -5678, 100, 18000, -9000, 17999}));
  EXPECT_FLOAT_EQ(figures->values[0], 12.34f);
  EXPECT_FLOAT_EQ(figures->values[1], -56.78f);
  // values[3] is the fourth figure after the sensor, here 18000 hundredths.
  EXPECT_FLOAT_EQ(figures->values[3], 180.0f);
}

TEST(TrackerBlock, RefusesOtherSizesAndSensorsBeyondFourWithTheReason) {
  struct Case {
    std::string bytes;
    std::string reason;
  };
  // A valid block of 28 bytes. The first four cases break only its length; the last two keep it,
  // so they pass the size check and reach the sensor check.
  const std::string good = littleEndian({0, 1, 2, 3, 4, 5, 6});
  const std::vector<Case> cases = {
      {"", "0 bytes"},
      {good.substr(0, 27), "27 bytes"},
      {good + "x", "29 bytes"},
      {good + good, "56 bytes"},
      {littleEndian({4, 1, 2, 3, 4, 5, 6}), "sensor index 4"},
      {littleEndian({-1, 1, 2, 3, 4, 5, 6}), "sensor index -1"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_FALSE(decode(c.bytes, &problem)) << c.reason;
    // Only a fragment is compared, so the rest of the wording can change, but the offending size
    // or index must be named.
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
  }
}

TEST(OscAddress, SensorsCountFromOneAndIntegersKeepTheirInputNumber) {
  // Sensor paths add one to the index while integer paths use it unchanged: index 0 gives
  // "/tracker/1" but "/tracker/int-0".
  EXPECT_EQ(osc::sensorPath("/tracker", 0), "/tracker/1");
  EXPECT_EQ(osc::sensorPath("/a/b", 3), "/a/b/4");
  EXPECT_EQ(osc::integerPath("/tracker", 0), "/tracker/int-0");
  EXPECT_EQ(osc::integerPath("/x", 31), "/x/int-31");
}

TEST(OscAddress, TakesPlainAddressesAndSaysWhatIsWrongWithOthers) {
  // An empty result means the address is accepted. The last one gathers unusual punctuation that
  // must stay allowed, next to the characters refused below.
  for (const char* address : {"/tracker", "/t", "/stage/left", "/a-b_c.d/2", "/~!\"$%&'()+-.:;<=>@\\^_`|"}) {
    EXPECT_EQ(osc::addressProblem(address), "") << address;
  }
  struct Case {
    std::string address;
    std::string says;
  };
  // Where an address could be faulted in several ways, the case also fixes which reason is given:
  // "/" counts as ending in '/', "//tracker" as having an empty part. Letters outside ASCII are
  // refused as non-printable.
  const std::vector<Case> cases = {
      {"", "starts with '/'"},
      {"tracker", "starts with '/'"},
      {"/", "ends in '/'"},
      {"/tracker/", "ends in '/'"},
      {"//tracker", "empty part"},
      {"/a//b", "empty part"},
      {"/my tracker", "space"},
      {std::string("/a\tb"), "non-printable"},
      {"/caf\xc3\xa9", "non-printable"},
      {"/tracker*", "'*'"},
      {"/t#", "'#'"},
      {"/t,f", "','"},
      {"/t?", "'?'"},
      {"/t[1]", "'['"},
      {"/t{a}", "'{'"},
      {"/" + std::string(200, 'a'), "too long"},
  };
  for (const Case& c : cases) {
    const std::string problem = osc::addressProblem(c.address);
    EXPECT_NE(problem.find(c.says), std::string::npos) << "'" << c.address << "': " << problem;
    // Whatever the reason, the message must also suggest an example address.
    EXPECT_NE(problem.find("enter one like"), std::string::npos) << problem;
  }
}

}  // namespace
