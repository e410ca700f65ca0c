// How jnetpeer cuts what it is asked to send (a file or standard input) into blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <istream>
#include <string>

#include "NetPeer.h"

namespace jnetpeer {

// Calls `block` with each line of `in` (without its line ending: "\n" or "\r\n"), or, when
// `chunkSize` is above 0, with each run of `chunkSize` bytes (the last one possibly shorter).
// Stops early when `block` answers false. Returns the number of blocks handed over.
std::size_t forEachBlock(std::istream& in, std::size_t chunkSize,
                         const std::function<bool(const std::string&)>& block);

struct SendTally {
  std::size_t blocks = 0;     // blocks taken from the input
  std::size_t unsent = 0;     // blocks that reached no client
};

// Sends each block of `in` on `channel` to every client connected at that moment: lines as text
// where they fit text and as typed bytes otherwise, or, with `chunkSize` above 0, chunks of that
// many bytes, each a typed payload. Stops early once `stopping` is set.
SendTally sendInput(NetPeer& peer, std::istream& in, int channel, std::size_t chunkSize,
                    const std::atomic<bool>& stopping);

}  // namespace jnetpeer
