/*
 * Checks JInteger's conversions between text and 32-bit int, and which character codes JCharacter
 * takes for letters. Parsing runs one parameterized test over a table; writing is compared with
 * fixed texts, then its output is parsed back, so the two directions also check each other. Both
 * directions must throw for a radix outside 2 to 36.
 */
#include "JCharacter.h"
#include "JInteger.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "BaseTestSupport.h"

using jtest::base::thrownMessage;

namespace {

// The value 0 is ambiguous, so hadDigits is checked beside it: "0x10" in radix 16 reads the 0 and
// stops at x (0, true), while "abc" in radix 10 reads nothing (0, false).
struct ParseCase {
  const char* text;
  int radix;
  int value;
  bool hadDigits;
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << "\" radix " << c.radix; }

class JIntegerParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(JIntegerParseTest, ParsesLeadingNumber) {
  const ParseCase& c = GetParam();
  JInteger parsed(JString(c.text), c.radix);
  EXPECT_EQ(parsed.value(), c.value);
  EXPECT_EQ(parsed.hadDigits(), c.hadDigits);
}

// "102" in radix 2 stops at the 2 and leaves binary 10, which is 2. Values past the bounds clamp
// instead of wrapping; sixteen z digits in radix 36 exceed even 64 bits, so a wider accumulator
// alone would not pass.
INSTANTIATE_TEST_SUITE_P(
    Table, JIntegerParseTest,
    ::testing::Values(
        // plain, signs and white space
        ParseCase{"42", 10, 42, true}, ParseCase{"-17", 10, -17, true}, ParseCase{"+8", 10, 8, true},
        ParseCase{" \t\r\n\v\f99", 10, 99, true}, ParseCase{"007", 10, 7, true},
        // digits end at the first byte that is not a digit of the radix
        ParseCase{"12ab", 10, 12, true}, ParseCase{"102", 2, 2, true}, ParseCase{"0x10", 16, 0, true},
        ParseCase{"3 4", 10, 3, true}, ParseCase{"-0012.50", 10, -12, true},
        // other radixes, either case
        ParseCase{"ff", 16, 255, true}, ParseCase{"FF", 16, 255, true}, ParseCase{"101", 2, 5, true},
        ParseCase{"777", 8, 511, true}, ParseCase{"zZ", 36, 35 * 36 + 35, true}, ParseCase{"9", 9, 0, false},
        // no digits at all
        ParseCase{"", 10, 0, false}, ParseCase{"   ", 10, 0, false}, ParseCase{"-", 10, 0, false},
        ParseCase{"abc", 10, 0, false}, ParseCase{"- 5", 10, 0, false}, ParseCase{"--5", 10, 0, false},
        ParseCase{"+-5", 10, 0, false},
        // the 32-bit bounds and beyond them
        ParseCase{"2147483647", 10, INT_MAX, true}, ParseCase{"2147483648", 10, INT_MAX, true},
        ParseCase{"-2147483648", 10, INT_MIN, true}, ParseCase{"-2147483649", 10, INT_MIN, true},
        ParseCase{"99999999999999999999999999", 10, INT_MAX, true},
        ParseCase{"-99999999999999999999999999", 10, INT_MIN, true}, ParseCase{"7fffffff", 16, INT_MAX, true},
        ParseCase{"80000000", 16, INT_MAX, true}, ParseCase{"-80000000", 16, INT_MIN, true},
        ParseCase{"zzzzzzzzzzzzzzzz", 36, INT_MAX, true}));

}  // namespace

TEST(JIntegerTest, ConvertsToIntReference) {
  JInteger number(JString("5"), 10);
  int& value = number;
  value = 7;
  EXPECT_EQ(number.value(), 7);
}

TEST(JIntegerTest, WritesValuesInAnyRadix) {
  struct Case {
    int value;
    int radix;
    const char* text;
  };
  // INT_MIN has no positive int counterpart, so negating it as an int before writing digits would
  // overflow. Its radix 16 text is a sign and a magnitude, not the two's complement bits.
  for (const Case& c : {Case{0, 10, "0"}, Case{-1, 10, "-1"}, Case{255, 16, "ff"}, Case{5, 2, "101"},
                        Case{35, 36, "z"}, Case{INT_MAX, 10, "2147483647"}, Case{INT_MIN, 10, "-2147483648"},
                        Case{INT_MIN, 16, "-80000000"}, Case{INT_MIN, 2, "-10000000000000000000000000000000"},
                        Case{INT_MAX, 36, "zik0zj"}}) {
    EXPECT_EQ(JInteger::toJString(c.value, c.radix).str(), c.text) << c.value << " in radix " << c.radix;
  }
}

TEST(JIntegerTest, WrittenTextParsesBackInEveryRadix) {
  for (int radix = 2; radix <= 36; ++radix) {
    // The radix itself is written as "10", the smallest value with two digits.
    for (int value : {0, 1, -1, radix, -radix, 123456789, -987654321, INT_MAX, INT_MIN}) {
      JString text = JInteger::toJString(value, radix);
      EXPECT_EQ(JInteger(text, radix).value(), value) << text.str() << " in radix " << radix;
    }
  }
}

TEST(JIntegerTest, RadixOutsideTwoToThirtySixIsAnError) {
  for (int radix : {-10, 0, 1, 37}) {
    EXPECT_NE(thrownMessage([&] { JInteger(JString("1"), radix); }), "") << radix;
    EXPECT_NE(thrownMessage([&] { JInteger::toJString(1, radix); }), "") << radix;
  }
}

TEST(JCharacterTest, IsAlphaOnlyForAsciiLetters) {
  for (int c : {'a', 'm', 'z', 'A', 'Q', 'Z'}) EXPECT_TRUE(JCharacter::isAlpha(c)) << c;
  // These are the neighbours of both letter ranges, Latin-1 letters above ASCII, and values
  // outside a byte: 'a' + 256 has the low byte of 'a', so a check that narrowed its argument first
  // would wrongly accept it.
  for (int c : std::initializer_list<int>{'@', '[', '`', '{', '0', '9', ' ', '_', 0, 0xC4, 0xE9, 255, -1, 'a' + 256}) {
    EXPECT_FALSE(JCharacter::isAlpha(c)) << c;
  }
}
