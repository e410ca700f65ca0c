#include "JBlock.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <memory>

#include "JException.h"

// A block over a variable exposes its bytes least significant first, which is the memory order
// only on little-endian hosts (every platform we build for).
static_assert(std::endian::native == std::endian::little,
              "JBlock over a variable assumes a little-endian host");

namespace {

std::shared_ptr<JBlockBytes> viewOver(void* data, int size) {
  auto bytes = std::make_shared<JBlockBytes>();
  bytes->data = static_cast<char*>(data);
  bytes->size = size;
  bytes->owns = false;
  return bytes;
}

std::shared_ptr<JBlockBytes> copyOf(const void* data, int size) {
  auto bytes = std::make_shared<JBlockBytes>();
  if (size > 0) {
    const char* first = static_cast<const char*>(data);
    bytes->owned.assign(first, first + size);
  }
  bytes->data = bytes->owned.data();
  bytes->size = size;
  return bytes;
}

[[noreturn, gnu::cold, gnu::noinline]] void badSize(int size, const char* what) {
  if (size < 0) throw new JException(std::string(what) + ": negative block size " + std::to_string(size));
  throw new JException(std::string(what) + ": no memory for a block of " + std::to_string(size) + " bytes");
}

// Inline, with the failure's message made out of line: the check runs for every record's block.
inline void checkSize(int size, const void* data, const char* what) {
  if (size < 0 || (size > 0 && data == nullptr)) badSize(size, what);
}

// True when bytes that `holders` handles share (1: the caller's alone) may be written in place:
// no other handle can see the change, and the bytes are the block's own.
bool writableInPlace(const JBlockBytes& bytes, long holders) {
  if (holders != 1 || !bytes.owns) return false;
#if defined(__SANITIZE_THREAD__)
  // The count was read without ordering: a handle released on another thread may still have
  // been reading the bytes. An acquire fence orders that; ThreadSanitizer does not model
  // fences, so that build always answers false and the caller makes a new block.
  return false;
#else
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
#endif
}

void overwrite(JBlockBytes& bytes, const void* data, int size) {
  const char* first = static_cast<const char*>(data);
  if (static_cast<std::size_t>(size) == bytes.owned.size()) {
    // As a record's block is written again with the next record: the storage stays as it is.
    if (size > 0) std::memmove(bytes.owned.data(), first, static_cast<std::size_t>(size));
  } else {
    bytes.owned.assign(first, first + size);
  }
  bytes.data = bytes.owned.data();
  bytes.size = size;
}

// Before a block grows it must own its bytes: foreign memory cannot be enlarged.
void makeOwning(JBlockBytes& bytes) {
  if (bytes.owns) return;
  bytes.owned.assign(bytes.data, bytes.data + bytes.size);
  bytes.data = bytes.owned.data();
  bytes.owns = true;
}

}  // namespace

JBlock::JBlock() : JReference(std::make_shared<JBlockBytes>()) {}

JBlock::JBlock(unsigned char& variable) : JReference(viewOver(&variable, sizeof variable)) {}

JBlock::JBlock(unsigned short& variable) : JReference(viewOver(&variable, sizeof variable)) {}

JBlock::JBlock(int& variable) : JReference(viewOver(&variable, sizeof variable)) {}

JBlock::JBlock(int size, char* data, int mode) : JReference(nullptr) {
  checkSize(size, data, "JBlock");
  replaceReferent(mode == VIEW ? viewOver(data, size) : copyOf(data, size));
}

JBlock JBlock::fromBytes(const void* bytes, int size) {
  checkSize(size, bytes, "JBlock::fromBytes");
  JBlock block;
  block.replaceReferent(copyOf(bytes, size));
  return block;
}

JBlock JBlock::fromString(const std::string& bytes) {
  return fromBytes(bytes.data(), static_cast<int>(bytes.size()));
}

JBlock JBlock::adopt(std::shared_ptr<JBlockBytes> bytes) {
  if (!bytes) return JBlock();
  return JBlock(std::move(bytes));
}

JBlock::JBlock(std::shared_ptr<JBlockBytes> bytes) : JReference(std::move(bytes)) {}

// The reads and changes of a block's own bytes below run under the handle's guard (peek), which
// keeps the referent alive without taking a count: every block operation of the data path is one
// of them, and a count taken and let go costs two locked instructions in a threaded process.

void JBlock::setSize(int n) {
  if (n < 0) throw new JException("JBlock::setSize: negative size " + std::to_string(n));
  peek([n](JBlockBytes& bytes) {
    if (n <= bytes.size) {
      // Shrinking owned storage too, so that growing again later brings zeros, not old bytes.
      if (bytes.owns) {
        bytes.owned.resize(static_cast<std::size_t>(n));
        bytes.data = bytes.owned.data();
      }
      bytes.size = n;
      return;
    }
    makeOwning(bytes);
    bytes.owned.resize(static_cast<std::size_t>(n), 0);
    bytes.data = bytes.owned.data();
    bytes.size = n;
  });
}

void JBlock::grow(int n) {
  if (n > size()) setSize(n);
}

char& JBlock::operator[](int i) const {
  auto bytes = referent();
  if (i < 0 || i >= bytes->size) {
    throw new JException("JBlock: index " + std::to_string(i) + " outside a block of " +
                         std::to_string(bytes->size) + " bytes");
  }
  return bytes->data[i];
}

JBlock JBlock::operator+(const JBlock& other) const {
  auto mine = referent();
  auto theirs = other.referent();
  auto sum = std::make_shared<JBlockBytes>();
  sum->owned.reserve(static_cast<std::size_t>(mine->size) + static_cast<std::size_t>(theirs->size));
  sum->owned.append(mine->data, mine->data + mine->size);
  sum->owned.append(theirs->data, theirs->data + theirs->size);
  sum->data = sum->owned.data();
  sum->size = static_cast<int>(sum->owned.size());
  JBlock result;
  result.replaceReferent(std::move(sum));
  return result;
}

JBlock& JBlock::operator+=(const JBlock& other) {
  auto mine = referent();
  auto theirs = other.referent();
  // Taken first: `other` may be this very block, whose storage moves when it grows.
  std::vector<char> tail(theirs->data, theirs->data + theirs->size);
  makeOwning(*mine);
  mine->owned.resize(static_cast<std::size_t>(mine->size));
  mine->owned.append(tail.data(), tail.data() + tail.size());
  mine->data = mine->owned.data();
  mine->size = static_cast<int>(mine->owned.size());
  return *this;
}

bool JBlock::ownsBytes() const {
  return peek([](const JBlockBytes& bytes) { return bytes.owns; });
}

bool JBlock::overwriteIfUnshared(const void* bytes, int size) {
  checkSize(size, bytes, "JBlock::overwriteIfUnshared");
  return peekCounted([&](JBlockBytes& own, long holders) {
    if (!writableInPlace(own, holders)) return false;
    overwrite(own, bytes, size);
    return true;
  });
}

void JBlock::replaceWithCopy(std::shared_ptr<JBlockBytes>& spare, const void* bytes, int size) {
  checkSize(size, bytes, "JBlock::replaceWithCopy");
  if (spare && writableInPlace(*spare, spare.use_count())) {
    overwrite(*spare, bytes, size);
  } else {
    spare = copyOf(bytes, size);
  }
  exchangeReferent(spare);
}

JBlock JBlock::owningCopy() const {
  auto bytes = referent();
  if (bytes->owns) return *this;
  JBlock copy;
  copy.replaceReferent(copyOf(bytes->data, bytes->size));
  return copy;
}

std::string JBlock::str() const {
  auto bytes = referent();
  return std::string(bytes->data, static_cast<std::size_t>(bytes->size));
}

bool JBlock::sameBytes(const JBlock& other) const {
  auto mine = referent();
  auto theirs = other.referent();
  return mine->size == theirs->size &&
         (mine->size == 0 || std::memcmp(mine->data, theirs->data, static_cast<std::size_t>(mine->size)) == 0);
}

const char* JBlock::className() const { return "JBlock"; }

JObject* JBlock::clone() const { return new JBlock(*this); }
