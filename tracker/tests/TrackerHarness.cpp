#include "TrackerHarness.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace trackertest {

ScopedWorkDir::ScopedWorkDir() : previous_(std::filesystem::current_path()) {
  static std::atomic<int> counter{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("tracker-test-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  std::filesystem::current_path(dir_);
}

ScopedWorkDir::~ScopedWorkDir() {
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void ScopedWorkDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(dir_ / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + (dir_ / name).string());
}

std::string record(char station, const std::vector<std::string>& fields) {
  std::string line = "0";
  line += station;
  line += ' ';
  for (const auto& field : fields) line += field;
  if (line.size() != 45) throw std::logic_error("record of " + std::to_string(line.size()) + " bytes");
  return line;
}

std::string recordOf(char station, const int (&values)[6]) {
  std::vector<std::string> fields;
  for (int value : values) {
    char field[16];
    const int magnitude = value < 0 ? -value : value;
    std::snprintf(field, sizeof field, "%s%d.%02d", value < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    fields.push_back(std::string(7 - std::string(field).size(), ' ') + field);
  }
  return record(station, fields);
}

}  // namespace trackertest
