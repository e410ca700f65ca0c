/*
 * Turns one received message into one line, in a form for the screen and a form for a record file.
 * The screen form shortens long payloads and picks text or hex by printability. The JSON form
 * keeps the whole payload as hex and adds text only after a strict UTF-8 check. The functions
 * share no state, so their results depend on their arguments alone.
 */
#include "NetPeerReport.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "JByteText.h"

namespace jnetpeer {

std::string showLine(const PeerMessage& message, std::size_t maxShown) {
  std::string line = "client " + std::to_string(message.client) + " channel " +
                     std::to_string(message.channel) + " seq " +
                     std::to_string(message.sequence) + " size " +
                     std::to_string(message.payload.size());
  const std::string shown = message.payload.substr(0, maxShown);
  // The whole payload decides the form, not the shown part: an unprintable byte beyond the cut
  // still gives hex.
  if (jbytes::isPrintable(message.payload)) {
    line += " text " + shown;
  } else {
    line += " hex " + jbytes::toHex(shown, " ");
  }
  // With 100 bytes and a limit of 64, the note says 36 more bytes.
  if (message.payload.size() > shown.size()) {
    line += " ... (" + std::to_string(message.payload.size() - shown.size()) + " more bytes)";
  }
  return line;
}

bool isText(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return false;
      ++at;
      continue;
    }
    // A lead byte and its continuation bytes; overlong forms, surrogates and values beyond
    // U+10FFFF are not UTF-8.
    int more = 0;
    std::uint32_t value = 0;
    // Lead bytes 0xc0 and 0xc1 could encode just values below 0x80, so starting at 0xc2 already
    // excludes two-byte overlong forms.
    if (c >= 0xc2 && c <= 0xdf) {
      more = 1;
      value = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      more = 2;
      value = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      more = 3;
      value = c & 0x07;
    } else {
      return false;
    }
    if (at + more >= bytes.size()) return false;  // cut short
    for (int i = 1; i <= more; ++i) {
      const auto next = static_cast<unsigned char>(bytes[at + i]);
      if ((next & 0xc0) != 0x80) return false;
      // Each continuation byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
      value = (value << 6) | (next & 0x3f);
    }
    if ((more == 2 && value < 0x800) || (more == 3 && (value < 0x10000 || value > 0x10ffff)) ||
        (value >= 0xd800 && value <= 0xdfff)) {
      return false;
    }
    if (value >= 0x80 && value < 0xa0) return false;  // C1 control characters
    at += more + 1;
  }
  return true;
}

std::string isoTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto milliseconds = floor<std::chrono::milliseconds>(time);
  // Floor rounds towards the past, so the time of day stays non-negative before 1970: one
  // millisecond before the epoch gives 23:59:59.999 of the previous day.
  const auto day = floor<days>(milliseconds);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::milliseconds> clock{milliseconds - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()),
                static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string recordLine(const PeerMessage& message) {
  nlohmann::ordered_json record;
  record["time"] = isoTime(message.time);
  record["client"] = message.client;
  record["channel"] = message.channel;
  record["seq"] = message.sequence;
  record["size"] = message.payload.size();
  record["hex"] = jbytes::toHex(message.payload);
  // By default dump() throws on a string that is not valid UTF-8, so this check must come first.
  // An empty payload passes and gets an empty text.
  if (isText(message.payload)) record["text"] = message.payload;
  return record.dump();
}

}  // namespace jnetpeer
