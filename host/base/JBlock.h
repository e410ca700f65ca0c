// JBlock: a byte block, shared by handle.
//
// A block either owns its bytes or lies over memory it does not own:
//   JBlock()                      empty, owning
//   JBlock(unsigned char& v) ...  over the variable's own bytes, least significant first, so that
//                                 reading into the block fills the variable (not owning)
//   JBlock(size, data, 0)         over `data` (not owning; the memory must outlive the block)
//   JBlock(size, data, 2)         a copy of `data` (owning)
// Growing a block that does not own its bytes (+=, setSize above its size, grow) first copies
// them, after which it owns them.
//
// Copies of a handle share one block: a change through one is seen through all. Replacing a
// handle while another thread copies it is safe (JReference); changing the shared bytes from two
// threads at once is not.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "JBlockStorage.h"
#include "JObject.h"
#include "JReference.h"

struct JBlockBytes {
  JBlockStorage owned;      // storage when the block owns its bytes
  char* data = nullptr;     // first byte (owned.data() or foreign memory)
  int size = 0;
  bool owns = true;
};

class JBlock : public JObject, public JReference<JBlockBytes> {
 public:
  enum Mode { VIEW = 0, COPY = 2 };

  JBlock();
  explicit JBlock(unsigned char& variable);
  explicit JBlock(unsigned short& variable);
  explicit JBlock(int& variable);
  JBlock(int size, char* data, int mode);
  // An owning block holding a copy of `bytes`.
  static JBlock fromBytes(const void* bytes, int size);
  static JBlock fromString(const std::string& bytes);
  // A handle of `bytes` itself (shared, not copied); an empty owning block when null. Lets a
  // value travel as bare bytes and become a handle again without a count change.
  static JBlock adopt(std::shared_ptr<JBlockBytes> bytes);

  JBlock(const JBlock&) = default;
  JBlock& operator=(const JBlock&) = default;
  ~JBlock() override = default;

  // Inline (as the first byte below): a reader asks for them on every value it takes.
  int size() const {
    return peek([](const JBlockBytes& bytes) { return bytes.size; });
  }
  // Shrinks or enlarges the block; new bytes are zero.
  void setSize(int n);
  // Enlarges the block to n bytes keeping its contents; never shrinks it.
  void grow(int n);
  // Byte i; i must be below size().
  char& operator[](int i) const;
  // The first byte (null for an empty block that never had storage).
  operator char*() const {  // NOLINT(google-explicit-constructor)
    return peek([](const JBlockBytes& bytes) { return bytes.data; });
  }
  // The first byte and the size as they are at one moment, in one read of the handle (size()
  // and char* are two, each through the guard).
  struct Span {
    char* data;
    int size;
  };
  Span span() const {
    return peek([](const JBlockBytes& bytes) { return Span{bytes.data, bytes.size}; });
  }

  // A new owning block of this block's bytes followed by `other`'s.
  JBlock operator+(const JBlock& other) const;
  // Appends `other`'s bytes to this block (shared by every handle of it).
  JBlock& operator+=(const JBlock& other);

  bool ownsBytes() const;
  // Writes `size` bytes from `bytes` into this block's own storage, in place, when no other
  // handle shares its referent and it owns its bytes: no reader can then see the change, and
  // no allocation is needed once the storage is large enough. True when it did; otherwise the
  // block is unchanged and the caller makes a new one. For a handle only its owner reaches.
  bool overwriteIfUnshared(const void* bytes, int size);
  // Makes this handle a block holding a copy of `size` bytes from `bytes`, for a handle that only
  // its owner replaces, which keeps the bytes of its last block but one in `spare` (a referent
  // held outside any handle, null at first). The copy goes into `spare`'s storage when nothing
  // but `spare` holds it (no allocation once the storage is large enough), into a new block
  // otherwise; then `spare` takes this handle's previous bytes. Handles that share either block
  // never see it change. One guard in all: a handle that alternates between two blocks for a
  // stream of values, as a module's output block does, writes and swaps without a count.
  void replaceWithCopy(std::shared_ptr<JBlockBytes>& spare, const void* bytes, int size);
  // This block when it owns its bytes, else a new owning copy of them.
  JBlock owningCopy() const;
  std::string str() const;
  bool sameBytes(const JBlock& other) const;

  const char* className() const override;
  JObject* clone() const override;

 private:
  explicit JBlock(std::shared_ptr<JBlockBytes> bytes);
};
