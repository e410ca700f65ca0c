// JServerSocket: a listening TCP socket that accepts JSockets, shared by handle. close() may be
// called from any thread at any time: an accept blocked on another thread then fails at once.
#pragma once

#include "JInetAddress.h"
#include "JObject.h"
#include "JReference.h"
#include "JSocket.h"

struct JServerSocketState;

class JServerSocket : public JObject, public JReference<JServerSocketState> {
 public:
  // Listens on `bindAddress`:`port` (port 0 picks a free one) with the given backlog. Throws
  // JException* when the port cannot be bound.
  JServerSocket(const JInetAddress& bindAddress, unsigned short port, int backlog = 16);
  JServerSocket(const JServerSocket&) = default;
  JServerSocket& operator=(const JServerSocket&) = default;
  ~JServerSocket() override;

  // The bound port.
  int localPort() const;
  // Waits for the next connection. Throws JException* when closed (also from another thread).
  JSocket accept();
  // Waits at most `ms` milliseconds; false on time-out, true with `socket` set on a connection.
  bool accept(JSocket& socket, int ms);
  void close();

  const char* className() const override;
  JObject* clone() const override;
};
