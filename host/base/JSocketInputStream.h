// Reading a connected JSocket. A shared handle; a default-constructed stream is attached to
// nothing and every read on it throws JException*.
//
// Framing on the wire (the peer's side is written down in docs/protocol.md):
//   string read  takes the bytes up to and including the next zero byte. The JString holds the
//                bytes before the zero (at most MAX_STRING of them); a longer run without a zero
//                fails the read.
//   block read   fills a block from its start with the next bytes of the stream, at least one,
//                at most the block's size, and leaves the size at the number delivered. Bytes
//                left over from a string read come first. Fails at the end of the stream.
// Reads wait for data; closing the socket from another thread makes them fail at once.
//
// One stream handle should be read by one thread at a time.
#pragma once

#include <cstddef>

#include "JBlock.h"
#include "JObject.h"
#include "JReference.h"
#include "JSocket.h"
#include "JString.h"

struct JInputStreamState;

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
  // Bytes already received and not yet delivered: a block read of at most this many takes them
  // without waiting for the socket. It never reads the socket itself.
  std::size_t buffered() const;
  // From now on, a read that has to go to the socket after a socket read brought fewer bytes
  // than it asked for waits for the socket first instead of trying it at once: a stream socket
  // gives all it holds, so that try would only find it empty and cost a system call. The bytes
  // delivered and how reads wait, fail and end are the same. Any thread, for every handle of
  // this stream; it waits for a read in progress, so the reader calls it or it comes first.
  void waitAfterShortReads();
  // From now on, while short messages keep coming, a wait for the socket with no part of a
  // string in hand sleeps until `bytes` have come, not one. For a reader whose messages that
  // must be taken at once all have at least that many bytes, and whose shorter ones may wait
  // for company: the socket client then wakes for every data message of its peer (three bytes
  // or more) at once and for every second acknowledgement (two bytes), instead of for each one.
  // Short messages "keep coming" from a read that brought fewer than `bytes` at a string's
  // start until a wait of `lullMs` passes with nothing at all; so a short message that no other
  // follows waits `lullMs` at most, one that comes alone after a quiet spell not at all, and a
  // reader whose peer sends only long messages never waits differently. Block reads, and the
  // rest of a string begun, wake at the first byte; the bytes delivered are the same. Where the
  // system cannot do this (Windows) nothing changes. The reader calls this, or it comes before
  // the first read.
  void wakeForMessagesOf(int bytes, int lullMs);

  const char* className() const override;
  JObject* clone() const override;
};
