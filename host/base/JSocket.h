// JSocket: a TCP socket, shared by handle (JServerSocket accepts them).
//
// Interruptible: close() may be called from any thread at any time. A connect(), read or accept
// blocked on another thread then returns or fails at once (connect answers false, reads and
// accept throw). close() is safe on a socket that is closed or never connected. The descriptor
// itself is released with the last handle, so a thread still inside a call never sees it reused.
//
// Every connected socket has TCP_NODELAY set: each block write goes out at once.
#pragma once

#include "JInetAddress.h"
#include "JObject.h"
#include "JReference.h"

struct JSocketState;

class JSocket : public JObject, public JReference<JSocketState> {
 public:
  // A socket that was never connected: connect() answers false, close() does nothing.
  JSocket();
  // A stream socket to `address`:`port`, not yet connected. `stream` must be 1 (TCP).
  JSocket(const JInetAddress& address, unsigned short port, int stream = 1);
  JSocket(const JSocket&) = default;
  JSocket& operator=(const JSocket&) = default;
  ~JSocket() override;

  // Connects; true on success. False when the peer refuses, is unreachable, the attempt takes
  // longer than the connect timeout, or the socket is closed before or during the attempt.
  // Throws JException* when the OS cannot make a socket at all.
  virtual unsigned char connect();
  virtual void close();

  bool isConnected() const;
  bool isClosed() const;
  // The local and remote port of a connected socket (0 when not connected).
  int localPort() const;
  int remotePort() const;

  // Longest wait of one connect() attempt, process-wide (default 10000 ms).
  static void setConnectTimeout(int ms);

  const char* className() const override;
  JObject* clone() const override;

 private:
  friend class JServerSocket;
  explicit JSocket(ReferentPtr connected);
};
