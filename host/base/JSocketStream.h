// JSocketInputStream and JSocketOutputStream: reading and writing a connected JSocket.
// Both are shared handles; a default-constructed stream is attached to nothing and every read or
// write on it throws JException*.
//
// Framing on the wire (the peer's side is written down in docs/protocol.md):
//   string read  takes the bytes up to and including the next zero byte. The JString holds the
//                bytes before the zero (at most MAX_STRING of them); a longer run without a zero
//                fails the read.
//   block read   fills a block from its start with the next bytes of the stream, at least one,
//                at most the block's size, and leaves the size at the number delivered. Bytes
//                left over from a string read come first. Fails at the end of the stream.
//   block write  sends every byte of the block as it is, no framing of its own.
// Reads wait for data; closing the socket from another thread makes them fail at once. A write
// that cannot make progress for the write timeout fails instead of blocking for ever; a write
// given a time limit also fails when its block is not all gone within that limit.
//
// No torn block is ever followed by more bytes: a write that fails after part of its block
// went out, or that runs out of its time limit, closes the socket. The peer then sees at most
// the start of that block and the end of the stream.
//
// One stream handle should be read by one thread at a time, and written by one thread at a time.
#pragma once

#include "JBlock.h"
#include "JObject.h"
#include "JReference.h"
#include "JSocket.h"
#include "JString.h"

struct JInputStreamState;
struct JOutputStreamState;

class JSocketInputStream : public JObject, public JReference<JInputStreamState> {
 public:
  static constexpr int MAX_STRING = 65535;

  JSocketInputStream();
  explicit JSocketInputStream(const JSocket& socket);
  JSocketInputStream(const JSocketInputStream&) = default;
  JSocketInputStream& operator=(const JSocketInputStream&) = default;
  ~JSocketInputStream() override;

  // String read; returns the string's length.
  virtual int read(JString& message);
  // Block read; returns the number of bytes delivered (0 only for a block of size 0).
  virtual int read(JBlock& block);
  // True when the next string read will return a string from bytes already received, without
  // waiting for the socket; it never reads the socket itself. A reader that takes every string
  // waiting this way sees several messages per system call where they came together.
  bool hasString() const;

  const char* className() const override;
  JObject* clone() const override;
};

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
