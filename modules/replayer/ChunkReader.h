// ChunkReader: reads a file in chunks of a given size, from the start again on request, holding
// no more than one chunk in memory whatever the file's size.
#pragma once

#include <cstdio>
#include <string>

class ChunkReader {
 public:
  ChunkReader() = default;
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // Opens the regular file `path` for reading; false with `error` set ("cannot open '<path>':
  // <reason>") when it cannot be opened or is a folder, a pipe or a device.
  bool open(const std::string& path, std::string* error);
  void close();
  bool isOpen() const { return file_ != nullptr; }

  // The next up to `size` bytes; fewer at the end of the file, none once it is reached (or when
  // the file cannot be read further). With `loop`, the end of the file leads back to its start,
  // so a chunk is never empty unless the file is.
  std::string next(int size, bool loop);
  // Bytes handed out since open.
  long long delivered() const { return delivered_; }

 private:
  std::string read(int size);

  std::FILE* file_ = nullptr;
  long long delivered_ = 0;
};
