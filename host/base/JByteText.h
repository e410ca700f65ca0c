// Showing bytes to people: as text where every byte is printable ASCII, else as hex.
#pragma once

#include <string>
#include <string_view>

namespace jbytes {

// True when every byte is printable ASCII (space to '~'); the empty text is printable.
bool isPrintable(std::string_view bytes);
// Lower-case hex pairs, separated by `separator` when it is not empty.
std::string toHex(std::string_view bytes, std::string_view separator = "");

}  // namespace jbytes
