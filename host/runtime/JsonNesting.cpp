/*
 * Scans once, counting the brackets open outside strings: with maxNesting 2, "[[[" gives offset 2.
 * A backslash skips the character after it, so an escaped quote ends no string.
 */
#include "JsonNesting.h"

namespace jhost {

std::size_t firstTooDeep(const std::string& text, int maxNesting) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (depth >= maxNesting) return i;
      ++depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::string::npos;
}

}  // namespace jhost
