#include "ChunkReader.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

ChunkReader::~ChunkReader() { close(); }

bool ChunkReader::open(const std::string& path, std::string* error) {
  close();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (error != nullptr) *error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  // fopen opens a folder on Linux and the first read fails; say so at once instead.
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    if (error != nullptr) *error = "cannot open '" + path + "': it is a folder";
    return false;
  }
  file_ = file;
  delivered_ = 0;
  return true;
}

void ChunkReader::close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

std::string ChunkReader::read(int size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file_);
  bytes.resize(got);
  return bytes;
}

std::string ChunkReader::next(int size, bool loop) {
  if (file_ == nullptr || size <= 0) return {};
  std::string chunk = read(size);
  if (chunk.empty() && loop && std::ferror(file_) == 0) {
    std::rewind(file_);
    chunk = read(size);
  }
  delivered_ += static_cast<long long>(chunk.size());
  return chunk;
}
