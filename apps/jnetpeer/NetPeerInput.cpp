/*
 * Cuts a stream into lines or fixed-size chunks, handing each to a callback as it is read, which
 * here sends it to every connected client.
 */
#include "NetPeerInput.h"

#include <vector>

namespace jnetpeer {

std::size_t forEachBlock(std::istream& in, std::size_t chunkSize,
                         const std::function<bool(const std::string&)>& block) {
  std::size_t count = 0;
  if (chunkSize == 0) {
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Counted before the call, so a block that is answered with false is in the total too.
      ++count;
      if (!block(line)) break;
    }
    return count;
  }
  std::vector<char> buffer(chunkSize);
  for (;;) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    ++count;
    if (!block(std::string(buffer.data(), got))) break;
    // A short read means the input has ended: 10000 bytes in chunks of 4096 give 4096, 4096 and
    // 1808.
    if (got < chunkSize) break;
  }
  return count;
}

SendTally sendInput(NetPeer& peer, std::istream& in, int channel, std::size_t chunkSize,
                    const std::atomic<bool>& stopping) {
  const PayloadForm form = chunkSize > 0 ? PayloadForm::typedBytes : PayloadForm::automatic;
  SendTally tally;
  tally.blocks = forEachBlock(in, chunkSize, [&](const std::string& block) {
    if (stopping) return false;
    if (peer.sendToAll(channel, block, form) == 0) ++tally.unsent;
    return true;
  });
  return tally;
}

}  // namespace jnetpeer
