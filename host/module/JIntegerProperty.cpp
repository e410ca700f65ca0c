#include "JIntegerProperty.h"

#include <cctype>
#include <charconv>

namespace {
std::string trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}
}  // namespace

std::string JIntegerProperty::valueText() const { return std::to_string(value); }

bool JIntegerProperty::setValueText(const std::string& text) {
  // The whole text must be one decimal integer (an optional '+' is allowed, as people type it);
  // "12abc" or a value beyond 32 bits is refused rather than half-taken.
  std::string digits = trimmed(text);
  const bool plus = !digits.empty() && digits[0] == '+';
  if (plus) digits.erase(0, 1);
  if (digits.empty()) return false;
  if (plus && (digits[0] == '-' || digits[0] == '+')) return false;  // one sign only
  int parsed = 0;
  const char* first = digits.data();
  const char* last = first + digits.size();
  const auto [end, error] = std::from_chars(first, last, parsed, 10);
  if (error != std::errc() || end != last) return false;
  value = parsed;
  return true;
}
