// Files for the replayer's tests: a temporary folder removed with its contents.
#pragma once

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <string>

#include "TemporaryFolder.h"

class TemporaryFolder : public jtest::TemporaryFolder {
 public:
  TemporaryFolder() : jtest::TemporaryFolder("replayer") {}

#ifndef _WIN32
  // A named pipe: opening it for reading would wait for a writer. Windows has none in the file
  // system.
  std::string pipe(const std::string& name) const {
    mkfifo(path(name).c_str(), 0600);
    return path(name);
  }
#endif
};

// Bytes 0, 1, 2, ... 255, 0, 1, ...: every byte value, zeros included.
inline std::string patternBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i % 256);
  return bytes;
}
