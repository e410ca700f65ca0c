#include "JInteger.h"

#include <climits>
#include <cstdint>
#include <string>

#include "JException.h"

namespace {

void checkRadix(int radix, const char* what) {
  if (radix < 2 || radix > 36) {
    throw new JException(std::string(what) + ": radix " + std::to_string(radix) + " is not between 2 and 36");
  }
}

// The value of `c` as a digit of any radix up to 36, or 36 when it is none.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

JInteger::JInteger(int value) : value_(value) {}

JInteger::JInteger(const JString& text, int radix) {
  checkRadix(radix, "JInteger");
  const char* p = text.c_str();
  while (isSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The magnitude stops growing once it passes every 32-bit bound, so it can never overflow.
  const std::int64_t limit = static_cast<std::int64_t>(INT_MAX) + 1;
  std::int64_t magnitude = 0;
  for (int digit = digitValue(*p); digit < radix; digit = digitValue(*++p)) {
    hadDigits_ = true;
    if (magnitude <= limit) magnitude = magnitude * radix + digit;
  }
  if (negative) {
    value_ = magnitude >= limit ? INT_MIN : static_cast<int>(-magnitude);
  } else {
    value_ = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
  }
}

JInteger::operator int&() { return value_; }

JString JInteger::toJString(int value, int radix) {
  checkRadix(radix, "JInteger::toJString");
  // Through the unsigned magnitude, so that INT_MIN has a magnitude too.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char digits[40];
  int at = sizeof digits;
  digits[--at] = 0;
  do {
    digits[--at] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<std::uint32_t>(radix)];
    magnitude /= static_cast<std::uint32_t>(radix);
  } while (magnitude != 0);
  if (value < 0) digits[--at] = '-';
  return JString(digits + at);
}

const char* JInteger::className() const { return "JInteger"; }

JObject* JInteger::clone() const { return new JInteger(*this); }
