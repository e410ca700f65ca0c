#include "JNetPeerReport.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace jnetpeer {

bool isPrintable(const std::string& bytes) {
  for (unsigned char c : bytes) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

std::string toHex(const std::string& bytes, const std::string& separator) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * (2 + separator.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += separator;
    const auto c = static_cast<unsigned char>(bytes[i]);
    text += digits[c >> 4];
    text += digits[c & 0x0f];
  }
  return text;
}

std::string showLine(const PeerMessage& message, std::size_t maxShown) {
  std::string line = "client " + std::to_string(message.client) + " channel " +
                     std::to_string(message.channel) + " seq " +
                     std::to_string(message.sequence) + " size " +
                     std::to_string(message.payload.size());
  const std::string shown = message.payload.substr(0, maxShown);
  if (isPrintable(message.payload)) {
    line += " text " + shown;
  } else {
    line += " hex " + toHex(shown, " ");
  }
  if (message.payload.size() > shown.size()) {
    line += " ... (" + std::to_string(message.payload.size() - shown.size()) + " more bytes)";
  }
  return line;
}

std::string isoTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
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
  record["hex"] = toHex(message.payload);
  record["text"] = message.payload;
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace jnetpeer
