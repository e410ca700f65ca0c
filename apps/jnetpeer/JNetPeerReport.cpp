/*
 * Turns a received message into one line of text, either a shortened one for people or a full JSON
 * record. The two are independent: showLine cuts the payload to a limit and leaves the time out,
 * while recordLine keeps all bytes and stamps the line through isoTime.
 */
#include "JNetPeerReport.h"

#include <chrono>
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
  // The whole payload is tested, not just the shown part, so one unprintable byte beyond the cut
  // still switches the line to hex.
  if (jbytes::isPrintable(message.payload)) {
    line += " text " + shown;
  } else {
    line += " hex " + jbytes::toHex(shown, " ");
  }
  // With 100 bytes and maxShown 64 this adds "... (36 more bytes)".
  if (message.payload.size() > shown.size()) {
    line += " ... (" + std::to_string(message.payload.size() - shown.size()) + " more bytes)";
  }
  return line;
}

std::string isoTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds towards the past, so times before 1970 work too: -1 ms falls on day -1 with
  // 86399999 ms left, giving 1969-12-31T23:59:59.999Z.
  const auto milliseconds = floor<std::chrono::milliseconds>(time);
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
  record["text"] = message.payload;
  // Bytes that are not valid UTF-8 become replacement characters in text instead of making dump
  // throw; hex still holds them exactly.
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace jnetpeer
