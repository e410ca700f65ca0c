#include "JsonMistake.h"

#include <cctype>

namespace jhost {

namespace {

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The offset of the last character before `offset` that is not white space; npos when none.
std::size_t previousToken(const std::string& text, std::size_t offset) {
  while (offset > 0) {
    --offset;
    if (!isSpace(text[offset])) return offset;
  }
  return std::string::npos;
}

// Where the token the parser stopped on begins: it stops at the last byte it read, which for a
// text is its closing quote and for a number its last digit.
std::size_t tokenStart(const std::string& text, std::size_t last, const std::string& parserSays) {
  if (has(parserSays, "unexpected string literal")) {
    for (std::size_t i = last; i > 0; --i) {
      if (text[i - 1] == '"' && (i < 2 || text[i - 2] != '\\')) return i - 1;
    }
    return last;
  }
  if (has(parserSays, "unexpected number literal")) {
    std::size_t i = last;
    while (i > 0 && (std::isdigit(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '.' || text[i - 1] == '-' ||
                     text[i - 1] == '+' || text[i - 1] == 'e' || text[i - 1] == 'E')) {
      --i;
    }
    return i;
  }
  return last;
}

// A character that ends a value: a text's quote, a digit, a closing bracket, true/false/null.
bool endsAValue(char c) {
  return c == '"' || c == '}' || c == ']' || c == 'e' || c == 'l' || std::isdigit(static_cast<unsigned char>(c));
}

}  // namespace

std::string JsonMistake::inWords(const std::string& text, std::size_t byte, const std::string& parserSays,
                                 std::size_t* place) {
  *place = std::string::npos;
  if (has(parserSays, "unexpected end of input")) {
    return "the file ends before the JSON does: a closing '}', ']' or '\"' is missing";
  }
  if (byte == 0 || byte > text.size()) return "";
  const std::size_t last = byte - 1;
  if (has(parserSays, "invalid literal")) {
    if (text[last] == '\'') return "JSON takes texts and keys in double quotes (\"), not single ones (')";
    if (text[last] == '/') return "JSON has no comments: remove the // or /* */ text";
    return "";
  }
  const std::size_t start = tokenStart(text, last, parserSays);
  const std::size_t before = previousToken(text, start);
  if (before == std::string::npos) return "";
  const char token = text[start];
  if ((token == '}' || token == ']') && text[before] == ',') {
    *place = before;
    return std::string("a trailing comma: JSON takes no ',' after the last item before '") + token + "'; remove it";
  }
  const bool startsAValue = token == '"' || token == '{' || token == '[' || token == '-' ||
                            std::isdigit(static_cast<unsigned char>(token));
  if (startsAValue && endsAValue(text[before]) && has(parserSays, "expected")) {
    *place = start;
    return "a comma is missing: put ',' between two items";
  }
  return "";
}

}  // namespace jhost
