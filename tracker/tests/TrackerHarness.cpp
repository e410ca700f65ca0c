/*
 * Builds the reply lines that the tests feed to the tracker: recordOf prints six values in
 * hundredths as right-aligned 7-byte fields, and record joins them behind a three-byte prefix.
 */
#include "TrackerHarness.h"

#include <cstdio>
#include <stdexcept>

namespace jtest::tracker {

std::string record(char station, const std::vector<std::string>& fields) {
  std::string line = "0";
  line += station;
  line += ' ';
  for (const auto& field : fields) line += field;
  // 3 prefix bytes plus six fields of 7 make 45.
  if (line.size() != 45) throw std::logic_error("record of " + std::to_string(line.size()) + " bytes");
  return line;
}

std::string recordOf(char station, const int (&values)[6]) {
  std::vector<std::string> fields;
  for (int value : values) {
    char field[16];
    // The sign is printed apart because -75 / 100 is 0 and would lose it.
    const int magnitude = value < 0 ? -value : value;
    std::snprintf(field, sizeof field, "%s%d.%02d", value < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    fields.push_back(std::string(7 - std::string(field).size(), ' ') + field);
  }
  return record(station, fields);
}

}  // namespace jtest::tracker
