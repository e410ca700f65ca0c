/*
 * Checks which texts positiveSeconds accepts as a time span, and that the PositiveSeconds
 * validator gives a full reason for a refusal and an empty text for a valid value.
 */
#include "CommandLineValues.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace jhost;

namespace {

struct SecondsCase {
  const char* text;
  // Empty means the text must be refused.
  std::optional<double> seconds;
};

const SecondsCase kSeconds[] = {
    {"2.5", 2.5},        {"1", 1.0},     {"1e3", 1000.0},  {"0.001", 0.001},
    {"0", std::nullopt}, {"-1", std::nullopt},  {"abc", std::nullopt}, {"", std::nullopt},
    // NaN passes every ordered comparison as false, so a deadline built on it never comes.
    {"nan", std::nullopt}, {"NaN", std::nullopt}, {"inf", std::nullopt}, {"-inf", std::nullopt},
    {"1e400", std::nullopt},  // beyond a double: infinite
    {"2.5x", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
};

TEST(CommandLineValuesTest, SecondsAreFinitePositiveNumbersAndNothingElse) {
  for (const SecondsCase& c : kSeconds) {
    // Comparing the optionals checks both whether a value came back and which one. The doubles are
    // compared exactly, as the same decimal text is expected to give the same double as the
    // literal in the table.
    EXPECT_EQ(positiveSeconds(c.text), c.seconds) << "'" << c.text << "'";
  }
}

TEST(CommandLineValuesTest, ARefusalQuotesTheValueAndSaysWhatToGive) {
  std::string text = "abc";
  EXPECT_EQ(PositiveSeconds()(text), "'abc' is not a finite number of seconds above zero (give one such as 2.5)");
  text = "3";
  EXPECT_EQ(PositiveSeconds()(text), "");
}

}  // namespace
