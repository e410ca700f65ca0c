// The module's own composition of its plain messages, byte for byte against liblo's
// serialisation of the same message, over addresses of every padding and the arguments whose
// bits are easiest to get wrong; and that a message leaves nothing of the one before it.
#include <gtest/gtest.h>
#include <lo/lo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "OscAddress.h"
#include "OscComposer.h"

namespace {

// The datagram liblo makes of `path` with `floats` or, when `floats` is empty, with one integer.
std::string libloMessage(const std::string& path, const std::vector<float>& floats, std::int32_t integer) {
  lo_message message = lo_message_new();
  if (floats.empty()) lo_message_add_int32(message, integer);
  for (float value : floats) lo_message_add_float(message, value);
  std::string bytes(lo_message_length(message, path.c_str()), '\0');
  size_t size = bytes.size();
  const bool made = lo_message_serialise(message, path.c_str(), bytes.data(), &size) != nullptr;
  lo_message_free(message);
  bytes.resize(made ? size : 0);
  return bytes;
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
    text += ' ';
  }
  return text;
}

float fromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Addresses whose paths ("<address>/<n>", "<address>/int-<k>") end at each of the four places
// in a 32-bit word, so that every padding is met, and one as long as the module takes.
const std::vector<std::string> kAddresses = {
    "/a", "/ab", "/abc", "/abcd", osc::defaultAddress, "/stage/left", "/" + std::string(199, 'x'),
};

struct FiguresCase {
  const char* name;
  std::vector<float> values;
};

const std::vector<FiguresCase> kFigures = {
    {"zeros", {0, 0, 0, 0, 0, 0}},
    {"tracker figures", {12.34f, -56.78f, 1.0f, 180.0f, -90.0f, 179.99f}},
    {"negative zero and extremes",
     {-0.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
      std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::min(), 21474836.47f}},
    {"every byte differs", {fromBits(0x01020304), fromBits(0x40506070), fromBits(0x8090a0b0),
                            fromBits(0xc0d0e0f0), fromBits(0x11223344), fromBits(0x55667788)}},
    {"infinities and a NaN's bits",
     {INFINITY, -INFINITY, fromBits(0x7fc00001), fromBits(0xffa00000), 1e-30f, -1e30f}},
};

TEST(OscComposer, TrackerMessagesAreLibloBytesForEveryAddressSensorAndFigure) {
  OscComposer composer;
  for (const std::string& address : kAddresses) {
    composer.setAddress(address);
    for (int sensor = 0; sensor < osc::trackerSensors; ++sensor) {
      for (const FiguresCase& c : kFigures) {
        osc::TrackerFigures figures;
        figures.sensor = sensor;
        std::copy(c.values.begin(), c.values.end(), figures.values);
        const std::string expected = libloMessage(osc::sensorPath(address, sensor), c.values, 0);
        ASSERT_FALSE(expected.empty());
        const std::string_view made = composer.tracker(figures);
        EXPECT_EQ(hex(made), hex(expected)) << address << " sensor " << sensor << ", " << c.name;
        EXPECT_EQ(made.size() % 4, 0u);
      }
    }
  }
}

TEST(OscComposer, IntegerMessagesAreLibloBytesForEveryAddressInputAndValue) {
  const std::vector<int> inputs = {0, 9, 10, 31, 1000};  // one to four digits in the path
  const std::vector<std::int32_t> values = {0, 1, -1, INT_MAX, INT_MIN, 0x01020304, -0x01020304};
  OscComposer composer;
  for (const std::string& address : kAddresses) {
    composer.setAddress(address);
    for (int input : inputs) {
      for (std::int32_t value : values) {
        const std::string expected = libloMessage(osc::integerPath(address, input), {}, value);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(hex(composer.integer(input, value)), hex(expected)) << address << " int-" << input << " = " << value;
      }
    }
  }
}

// A message composed into the room of a longer one, and after an address change, carries only
// its own bytes: nothing of the longer path or of the old address is left over.
TEST(OscComposer, EachMessageIsOnlyItsOwnBytesAfterLongerOnesAndAddressChanges) {
  OscComposer composer;
  composer.setAddress("/" + std::string(150, 'l'));
  osc::TrackerFigures figures;
  figures.sensor = 2;
  figures.values[0] = 1.5f;
  (void)composer.tracker(figures);
  (void)composer.integer(7, 42);
  composer.setAddress("/s");
  const std::vector<float> values(figures.values, figures.values + osc::trackerFigures);
  EXPECT_EQ(hex(composer.tracker(figures)), hex(libloMessage("/s/3", values, 0)));
  EXPECT_EQ(hex(composer.integer(7, 42)), hex(libloMessage("/s/int-7", {}, 42)));
  EXPECT_EQ(composer.address(), "/s");
}

TEST(OscComposer, ComposesNothingForASensorOrInputOutOfRange) {
  OscComposer composer;
  osc::TrackerFigures figures;
  for (int sensor : {-1, osc::trackerSensors, INT_MAX}) {
    figures.sensor = sensor;
    EXPECT_TRUE(composer.tracker(figures).empty()) << sensor;
  }
  EXPECT_TRUE(composer.integer(-1, 5).empty());
}

TEST(OscComposer, PadsTextWithOneToFourZerosToAWholeWord) {
  const struct {
    std::string_view text;
    std::size_t size;
  } cases[] = {{"", 4}, {"a", 4}, {"abc", 4}, {"abcd", 8}, {",ffffff", 8}, {",i", 4}};
  for (const auto& c : cases) {
    std::string out = "x";
    OscComposer::appendPadded(&out, c.text);
    EXPECT_EQ(out.size(), 1 + c.size) << c.text;
    EXPECT_EQ(out.substr(1, c.text.size()), c.text);
    EXPECT_EQ(out.find_first_not_of('\0', 1 + c.text.size()), std::string::npos) << c.text;
  }
}

}  // namespace
