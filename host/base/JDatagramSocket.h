// JDatagramSocket: a UDP socket that sends datagrams to one address and never waits, for a module
// that sends on the host thread (the OSC module). Owned by one holder; not a shared handle.
//
// send() hands one datagram to the system without waiting: when the system has no room for it
// (its send buffer full) the datagram is not sent and send() says so, so the caller counts it as
// dropped instead of holding the host thread. The socket is connected to its address, so the
// system looks the route up once rather than per datagram; as with an unconnected socket, a
// destination where nothing listens takes the datagrams without a failure, and one that starts
// to listen gets the next.
//
// Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "JInetAddress.h"

class JDatagramSocket {
 public:
  enum class Sent { whole, noRoom, failed };

  // A socket towards `address`:`port`. Throws JException* naming the address and the OS reason
  // when the system gives no socket.
  JDatagramSocket(const JInetAddress& address, int port);
  ~JDatagramSocket();
  JDatagramSocket(const JDatagramSocket&) = delete;
  JDatagramSocket& operator=(const JDatagramSocket&) = delete;

  // Sends `size` bytes as one datagram. With failed, `reason` (when given) says why in words.
  Sent send(const void* data, int size, std::string* reason = nullptr);
  // "1.2.3.4:9000", for messages.
  const std::string& destinationText() const { return text_; }

 private:
  struct Native;
  std::unique_ptr<Native> native_;
  std::string text_;
};
