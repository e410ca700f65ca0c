// How the printer shows what it receives: one line per delivery.
#pragma once

#include <string>

namespace printer {

// A block as text between double quotes when every byte is printable ASCII (space to '~'), also
// when such text is followed by one zero byte (as texts ending in their zero travel), with '"'
// and '\' escaped by a backslash; otherwise its bytes in lower-case hex separated by spaces. So
// the text "03" shows as "03" with its quotes and the byte 0x03 as 03. An empty block shows as
// nothing.
std::string describeBytes(const std::string& bytes);

// "<prefix> <module> <tag> <value>", without the prefix and its space when the prefix is empty,
// and without the last space when the value shows as nothing.
std::string formatLine(const std::string& prefix, const std::string& module, const std::string& tag,
                       const std::string& value);

}  // namespace printer
