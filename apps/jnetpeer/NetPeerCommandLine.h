// jnetpeer's command line: its options, their checks in plain words, and its exit statuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "NetPeer.h"

namespace jnetpeer {

// The program's exit statuses, as its help states them.
constexpr int kExitSuccess = 0;
constexpr int kExitRunFailed = 1;  // cannot listen, cannot read or write a file
constexpr int kExitUsage = 2;      // an unknown option, a missing or bad value

struct Settings {
  PeerOptions peer;
  std::string recordFile;
  std::string sendFrom;
  int sendChannel = 1;
  bool typed = false;
  std::size_t chunkSize = 4096;
  bool quiet = false;
  std::uint64_t count = 0;
  double forSeconds = 0;
};

// Fills `settings` from the command line. std::nullopt: run with them. Otherwise the program
// exits with the status given, after --help or --version (0, printed on standard output) or a
// usage error (kExitUsage, said on standard error with what to give instead).
std::optional<int> parseCommandLine(int argc, char** argv, Settings& settings);

}  // namespace jnetpeer
