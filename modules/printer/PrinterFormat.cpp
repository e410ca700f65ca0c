#include "PrinterFormat.h"

#include "JByteText.h"

namespace printer {

void appendBytes(std::string& out, std::string_view bytes) {
  std::string_view text = bytes;
  // One trailing zero after at least one character ends a text; a lone zero byte is data.
  if (text.size() > 1 && text.back() == '\0') text.remove_suffix(1);
  if (text.empty() || !jbytes::isPrintable(text)) {
    if (bytes.empty()) return;
    // Written in place: a line of echoes is mostly hex, and appending digit by digit costs
    // several times as much.
    static const char digits[] = "0123456789abcdef";
    const std::size_t at = out.size();
    out.resize(at + bytes.size() * 3 - 1, ' ');
    char* p = out.data() + at;
    for (const char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      p[0] = digits[b >> 4];
      p[1] = digits[b & 0x0f];
      p += 3;  // past the space that follows
    }
    return;
  }
  // Quoted, so that the text "03" never reads as the byte 0x03; a quote or backslash inside is
  // escaped, so that the closing quote is the last.
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

std::string describeBytes(std::string_view bytes) {
  std::string shown;
  appendBytes(shown, bytes);
  return shown;
}

void appendLineStart(std::string& out, std::string_view prefix, std::string_view module, std::string_view tag) {
  if (!prefix.empty()) {
    out += prefix;
    out += ' ';
  }
  out += module;
  out += ' ';
  out += tag;
}

std::string formatLine(std::string_view prefix, std::string_view module, std::string_view tag, std::string_view value) {
  std::string line;
  appendLineStart(line, prefix, module, tag);
  if (!value.empty()) {
    line += ' ';
    line += value;
  }
  return line;
}

}  // namespace printer
