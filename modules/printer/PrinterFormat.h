// How the printer shows what it receives: one line per delivery.
#pragma once

#include <string>
#include <string_view>

namespace printer {

// A block as text between double quotes when every byte is printable ASCII (space to '~'), also
// when such text is followed by one zero byte (as texts ending in their zero travel), with '"'
// and '\' escaped by a backslash; otherwise its bytes in lower-case hex separated by spaces. So
// the text "03" shows as "03" with its quotes and the byte 0x03 as 03. An empty block shows as
// nothing.
std::string describeBytes(std::string_view bytes);
// The same, appended to `out` (the printer builds each line in one buffer).
void appendBytes(std::string& out, std::string_view bytes);

// "<prefix> <module> <tag> <value>", without the prefix and its space when the prefix is empty,
// and without the last space when the value shows as nothing.
std::string formatLine(std::string_view prefix, std::string_view module, std::string_view tag, std::string_view value);
// "<prefix> <module> <tag>" as formatLine begins its line, appended to `out`.
void appendLineStart(std::string& out, std::string_view prefix, std::string_view module, std::string_view tag);

}  // namespace printer
