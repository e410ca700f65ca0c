#include "ChunkReader.h"

#include <cerrno>
#include <cstring>

#include "JPathKind.h"

ChunkReader::~ChunkReader() { close(); }

bool ChunkReader::open(const std::string& path, std::string* error) {
  close();
  auto fail = [&](const std::string& reason) {
    if (error != nullptr) *error = "cannot open '" + path + "': " + reason;
    return false;
  };
  // Only regular files: opening a named pipe would wait for a writer, and a folder opens but
  // cannot be read. The replayer reads pipes and devices as streams of its own.
  std::string reason;
  const JPathKind kind = pathKindOf(path, &reason);
  if (kind == JPathKind::missing) return fail(reason);
  if (kind == JPathKind::folder) return fail("it is a folder");
  if (kind != JPathKind::file) return fail("it is not a regular file");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return fail(std::strerror(errno));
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
