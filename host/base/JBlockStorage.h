// JBlockStorage: the bytes a block owns. Up to kInline of them live in the storage itself, so a
// small block (a tracker record, a data message, a command) costs one allocation, its referent,
// where a vector of bytes cost two; a larger one lives on the heap. It offers the part of
// std::vector<char> that JBlock uses, with the same meaning: new bytes from resize are zeros (or
// `fill`), and data() changes only when the bytes move.
//
// Neither copied nor moved: a referent's `data` may point into it. Not locked: its referent's
// handle guards it, as it guarded the vector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

class JBlockStorage {
 public:
  static constexpr std::size_t kInline = 32;

  JBlockStorage() = default;
  JBlockStorage(const JBlockStorage&) = delete;
  JBlockStorage& operator=(const JBlockStorage&) = delete;

  char* data() { return heap_ ? heap_.get() : inline_; }
  const char* data() const { return heap_ ? heap_.get() : inline_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return heap_ ? capacity_ : kInline; }

  // Room for `n` bytes, the bytes kept.
  void reserve(std::size_t n) {
    if (n > capacity()) moveTo(n, size_);
  }
  // `n` bytes; those beyond the old size are `fill`. Shrinking keeps the room.
  void resize(std::size_t n, char fill = 0) {
    if (n > size_) {
      if (n > capacity()) moveTo(std::max(n, 2 * capacity()), size_);
      std::memset(data() + size_, fill, n - size_);
    }
    size_ = n;
  }
  // The bytes from `first` to `last`, which may lie in this storage.
  void assign(const char* first, const char* last) {
    const auto n = static_cast<std::size_t>(last - first);
    if (n > capacity()) {
      std::unique_ptr<char[]> fresh(new char[n]);
      std::memcpy(fresh.get(), first, n);
      heap_ = std::move(fresh);
      capacity_ = n;
    } else if (n > 0) {
      std::memmove(data(), first, n);
    }
    size_ = n;
  }
  // Appends the bytes from `first` to `last`, which must not lie in this storage.
  void append(const char* first, const char* last) {
    const auto n = static_cast<std::size_t>(last - first);
    if (size_ + n > capacity()) moveTo(std::max(size_ + n, 2 * capacity()), size_);
    if (n > 0) std::memcpy(data() + size_, first, n);
    size_ += n;
  }

 private:
  // Moves the first `keep` bytes to heap room for `room` bytes.
  void moveTo(std::size_t room, std::size_t keep) {
    std::unique_ptr<char[]> fresh(new char[room]);
    if (keep > 0) std::memcpy(fresh.get(), data(), keep);
    heap_ = std::move(fresh);
    capacity_ = room;
  }

  std::unique_ptr<char[]> heap_;  // null while the bytes fit inline_
  std::size_t capacity_ = 0;      // heap_'s room
  std::size_t size_ = 0;
  char inline_[kInline];
};
