// JInteger: an integer value and its text conversions.
#pragma once

#include "JObject.h"
#include "JString.h"

class JInteger : public JObject {
 public:
  JInteger(int value = 0);  // NOLINT(google-explicit-constructor)
  // Parses `text` in `radix` (2 to 36): white space at the start is skipped, one optional sign
  // is taken, then digits up to the first byte that is not a digit of the radix. No digits give
  // 0; a value beyond 32 bits saturates at the nearest bound.
  JInteger(const JString& text, int radix);

  operator int&();  // NOLINT(google-explicit-constructor)
  int value() const { return value_; }
  // True when the parse found at least one digit.
  bool hadDigits() const { return hadDigits_; }

  // `value` in `radix` (2 to 36), lower-case digits, a '-' for negative values.
  static JString toJString(int value, int radix);

  const char* className() const override;
  JObject* clone() const override;

 private:
  int value_ = 0;
  bool hadDigits_ = false;
};
