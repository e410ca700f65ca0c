// Internal to the object library: the referents behind JSocket and JServerSocket. Not part of
// the host contract.
//
// Every blocking call waits on its socket together with the socket's wake-up (see
// platform/SocketPlatform.h). close() signals the wake-up, which stays signalled, so every wait
// then and later returns at once. Sockets are closed only by the destructors, when no thread
// can still be inside a call, so a descriptor is never reused under a running call.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/SocketPlatform.h"

struct JSocketState {
  JSocketState() = default;
  JSocketState(const JSocketState&) = delete;
  JSocketState& operator=(const JSocketState&) = delete;
  ~JSocketState();

  // Sends `size` bytes. Fails when no byte can go for `progressMs`, or when not all are gone
  // within `limitMs` in all (negative: no such limit). A write that runs out of time, or fails
  // after part of its bytes went out, closes the socket: the peer never receives a byte after
  // an incomplete block.
  void sendAll(const char* data, int size, int progressMs, int limitMs);
  // Signals the wake-up and shuts both directions; later calls do nothing.
  void close();
  // Waits for data and receives at most `capacity` bytes (at least one). Throws at the end of
  // the stream, on an error and when the socket is or becomes closed. With `waitFirst` it waits
  // for the socket before it tries to read, for a caller that knows the socket was empty a
  // moment ago; the bytes and the failures are the same.
  int receiveSome(char* into, int capacity, bool waitFirst = false);
  // receiveSome with a wait of at most `waitMs` (negative: no limit): once that has passed, it
  // takes what the socket holds, also below its readable mark, and answers 0 when it holds
  // nothing. The failures are receiveSome's.
  int receiveWithin(char* into, int capacity, bool waitFirst, int waitMs);
  // A wait in receiveSome ends once `bytes` can be read (or the stream ends, fails or is
  // closed), not at the first byte. False, with nothing changed, where the system cannot.
  bool setReadableAt(int bytes);
  // Throws unless the socket is connected and open; `what` names the operation.
  void checkUsable(const char* what) const;

  std::mutex mutex;  // guards socket creation against close()
  std::atomic<jhost::platform::SocketHandle> socket{jhost::platform::kNoSocket};
  std::atomic<jhost::platform::WakeHandle> wake{jhost::platform::kNoWake};
  std::atomic<bool> connected{false};
  std::atomic<bool> closed{false};

  int peerFamily = 0;  // 4 or 6; 0 when the socket has no peer to connect to
  jhost::platform::SocketAddress peerAddress;
  std::string peerText;  // "host:port" for messages
};

struct JServerSocketState {
  JServerSocketState() = default;
  JServerSocketState(const JServerSocketState&) = delete;
  JServerSocketState& operator=(const JServerSocketState&) = delete;
  ~JServerSocketState();

  std::mutex mutex;
  jhost::platform::SocketHandle socket = jhost::platform::kNoSocket;
  jhost::platform::WakeHandle wake = jhost::platform::kNoWake;
  std::atomic<bool> closed{false};
  int port = 0;
};

class JInetAddress;
class JSocket;

namespace jhost {

// The state behind a stream's socket; throws JException* saying that `what` (a read or write)
// was tried on a stream attached to no socket.
JSocketState& attachedSocketState(const std::optional<JSocket>& socket, const char* what);

// Addressing for JSocket and JServerSocket: the OS's family number of an address, the OS's form
// of an address and port, and "host:port" for messages (IPv6 hosts in brackets).
int familyOf(const JInetAddress& address);
platform::SocketAddress socketAddressOf(const JInetAddress& address, unsigned short port);
std::string hostPortText(const char* host, bool ipv6, int port);

}  // namespace jhost
