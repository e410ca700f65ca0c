// Internal to the object library: the referents behind JSocket and JServerSocket, and the
// waiting primitive their calls and the streams share. Not part of the host contract.
//
// Every blocking call polls its descriptor together with the socket's wake-up descriptor (an
// eventfd). close() signals the eventfd and never reads it back, so every wait then and later
// returns at once. Descriptors are ::close()d only by the destructors, when no thread can still
// be inside a call, so a descriptor number is never reused under a running call.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <string>

namespace jsocket {

enum class WaitResult { ready, woken, timedOut };

// Waits until `fd` reports one of `events` (or an error or hang-up), until `wakeFd` is
// signalled, or until `timeoutMs` passes (negative: no limit). Throws JException* when poll
// itself fails.
WaitResult waitForEvent(int fd, int wakeFd, short events, int timeoutMs);

// A new signalled-on-close descriptor. Throws JException* when the OS has none to give.
int makeWakeDescriptor();
void signalWake(int wakeFd);

}  // namespace jsocket

struct JSocketState {
  JSocketState() = default;
  JSocketState(const JSocketState&) = delete;
  JSocketState& operator=(const JSocketState&) = delete;
  ~JSocketState();

  // Sends `size` bytes; the whole write fails when no byte can go for `timeoutMs`.
  void sendAll(const char* data, int size, int timeoutMs);
  // Waits for data and receives at most `capacity` bytes (at least one). Throws at the end of
  // the stream, on an error and when the socket is or becomes closed.
  int receiveSome(char* into, int capacity);
  // Throws unless the socket is connected and open; `what` names the operation.
  void checkUsable(const char* what) const;

  std::mutex mutex;  // guards descriptor creation against close()
  std::atomic<int> fd{-1};
  std::atomic<int> wakeFd{-1};
  std::atomic<bool> connected{false};
  std::atomic<bool> closed{false};

  bool hasPeerAddress = false;
  sockaddr_storage peerAddress{};
  socklen_t peerAddressLength = 0;
  std::string peerText;  // "host:port" for messages
};

struct JServerSocketState {
  JServerSocketState() = default;
  JServerSocketState(const JServerSocketState&) = delete;
  JServerSocketState& operator=(const JServerSocketState&) = delete;
  ~JServerSocketState();

  std::mutex mutex;
  int fd = -1;
  int wakeFd = -1;
  std::atomic<bool> closed{false};
  int port = 0;
};
