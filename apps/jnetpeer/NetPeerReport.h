// How jnetpeer shows and records what arrives: one line per message.
#pragma once

#include <string>

#include "NetPeer.h"

namespace jnetpeer {

// "client 1 channel 2 seq 5 size 3 text ABC" or "... size 4 hex 00 01 02 03"; a long payload is
// cut after `maxShown` bytes with a note of how many more there were.
std::string showLine(const PeerMessage& message, std::size_t maxShown = 64);
// One JSON object on one line: time (UTC, ISO 8601 with milliseconds), client, channel, seq,
// size, hex, and text when the payload is text (isText).
std::string recordLine(const PeerMessage& message);
// Whether `bytes` are text: valid UTF-8 with no control character other than tab, line feed
// and carriage return.
bool isText(const std::string& bytes);
// UTC, "2026-12-22T15:44:45.123Z".
std::string isoTime(std::chrono::system_clock::time_point time);

}  // namespace jnetpeer
