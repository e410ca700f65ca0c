#include "PrinterFormat.h"

#include <algorithm>

namespace printer {

namespace {

bool isPrintable(char c) { return c >= ' ' && c <= '~'; }

}  // namespace

std::string describeBytes(const std::string& bytes) {
  std::string_view text = bytes;
  // One trailing zero after at least one character ends a text; a lone zero byte is data.
  if (text.size() > 1 && text.back() == '\0') text.remove_suffix(1);
  if (std::all_of(text.begin(), text.end(), isPrintable)) return std::string(text);

  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 3);
  for (unsigned char byte : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0f];
  }
  return hex;
}

std::string formatLine(const std::string& prefix, const std::string& module, const std::string& tag,
                       const std::string& value) {
  std::string line;
  if (!prefix.empty()) line = prefix + ' ';
  line += module + ' ' + tag;
  if (!value.empty()) line += ' ' + value;
  return line;
}

}  // namespace printer
