/*
 * Tests and formats bytes by their ASCII values alone, so the locale plays no part.
 */
#include "JByteText.h"

#include <algorithm>

namespace jbytes {

bool isPrintable(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

std::string toHex(std::string_view bytes, std::string_view separator) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * (2 + separator.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += separator;
    // A signed char such as 0xe9 would shift to a negative index; unsigned, it picks digits 14 and
    // 9, "e9".
    const auto c = static_cast<unsigned char>(bytes[i]);
    text += digits[c >> 4];
    text += digits[c & 0x0f];
  }
  return text;
}

}  // namespace jbytes
