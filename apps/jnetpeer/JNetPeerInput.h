// How jnetpeer cuts what it is asked to send (a file or standard input) into blocks.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>

namespace jnetpeer {

// Calls `block` with each line of `in` (without its line ending: "\n" or "\r\n"), or, when
// `chunkSize` is above 0, with each run of `chunkSize` bytes (the last one possibly shorter).
// Stops early when `block` answers false. Returns the number of blocks handed over.
std::size_t forEachBlock(std::istream& in, std::size_t chunkSize,
                         const std::function<bool(const std::string&)>& block);

}  // namespace jnetpeer
