// Writing a connected JSocket. A shared handle; a default-constructed stream is attached to
// nothing and every write on it throws JException*.
//
// A block write sends every byte of the block as it is, no framing of its own. A write that
// cannot make progress for the write timeout fails instead of blocking for ever; a write given a
// time limit also fails when its block is not all gone within that limit.
//
// No torn block is ever followed by more bytes: a write that fails after part of its block
// went out, or that runs out of its time limit, closes the socket. The peer then sees at most
// the start of that block and the end of the stream.
//
// One stream handle should be written by one thread at a time; two writers never interleave
// their bytes.
#pragma once

#include "JBlock.h"
#include "JObject.h"
#include "JReference.h"
#include "JSocket.h"

struct JOutputStreamState;

class JSocketOutputStream : public JObject, public JReference<JOutputStreamState> {
 public:
  JSocketOutputStream();
  explicit JSocketOutputStream(const JSocket& socket);
  JSocketOutputStream(const JSocketOutputStream&) = default;
  JSocketOutputStream& operator=(const JSocketOutputStream&) = default;
  ~JSocketOutputStream() override;

  // Writes all bytes of `block`; returns their number.
  virtual int write(const JBlock& block);
  // The same within `limitMs` milliseconds in all, whatever the peer does: a write that cannot
  // finish in that time closes the socket and fails. The limit starts once the stream is this
  // writer's: another writer of the same stream is waited for first.
  int write(const JBlock& block, int limitMs);

  // Longest time a write may go without progress before it fails, process-wide (default
  // 2000 ms).
  static void setWriteTimeout(int ms);
  static int writeTimeout();

  const char* className() const override;
  JObject* clone() const override;

 private:
  // No limit when `limitMs` is negative.
  int writeWithin(const JBlock& block, int limitMs);
};
