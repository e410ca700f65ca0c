#include "ClosestName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Slip {
  const char* given;
  std::vector<std::string> names;
  const char* meant;  // "" when none is near enough
};

const std::vector<std::string> kKeys = {"stations", "period", "loop", "file"};
const std::vector<std::string> kTags = {"x", "y", "z", "azimuth", "elevation", "roll", "x-2", "roll-2"};

const Slip kSlips[] = {
    {"station", kKeys, "stations"},       // a letter left out
    {"statoins", kKeys, "stations"},      // two letters swapped
    {"Period", kKeys, "period"},          // letter case
    {"perod", kKeys, "period"},
    {"lop", kKeys, "loop"},
    {"filex", kKeys, "file"},
    {"colour", kKeys, ""},                // nothing like it
    {"p", kKeys, ""},
    {"", kKeys, ""},
    {"azimut", kTags, "azimuth"},
    {"x-3", kTags, "x-2"},                // the nearer of "x" and "x-2"
    {"rol-2", kTags, "roll-2"},
    {"elevation-9", kTags, "elevation"},
    {"rn", {"classes", "run", "check"}, "run"},
    {"clases", {"classes", "run", "check"}, "classes"},
    {"stations", kKeys, ""},              // the name itself is not a suggestion
};

TEST(ClosestNameTest, FindsTheNameASlipOfTypingMeant) {
  for (const Slip& slip : kSlips) {
    EXPECT_EQ(closestName(slip.given, slip.names), slip.meant) << "'" << slip.given << "'";
  }
}

TEST(ClosestNameTest, TheHintQuotesTheNameOrIsEmpty) {
  EXPECT_EQ(didYouMean("station", kKeys), " (did you mean 'stations'?)");
  EXPECT_EQ(didYouMean("colour", kKeys), "");
}

TEST(ClosestNameTest, AHugeTextIsNotCompared) {
  EXPECT_EQ(closestName(std::string(100000, 'a'), {"a", std::string(100000, 'a') + "b"}), "");
}

}  // namespace
