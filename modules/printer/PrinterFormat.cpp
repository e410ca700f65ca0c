#include "PrinterFormat.h"

#include "JByteText.h"

namespace printer {

std::string describeBytes(const std::string& bytes) {
  std::string_view text = bytes;
  // One trailing zero after at least one character ends a text; a lone zero byte is data.
  if (text.size() > 1 && text.back() == '\0') text.remove_suffix(1);
  if (text.empty() || !jbytes::isPrintable(text)) return jbytes::toHex(bytes, " ");
  // Quoted, so that the text "03" never reads as the byte 0x03; a quote or backslash inside is
  // escaped, so that the closing quote is the last.
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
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
