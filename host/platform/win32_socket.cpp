// Winsock 2: select on the socket and a wake-up, which is a datagram socket on the loopback
// interface connected to itself. close() sends it one byte that nobody reads, so it stays
// readable for good, as the eventfd does on POSIX systems.
//
// select rather than WSAPoll: older versions of WSAPoll do not report a refused connect, so a
// connect to a closed port would wait for its whole timeout. select reports it in exceptfds.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "JException.h"
#include "SocketPlatform.h"
#include "SocketSystemHeaders.h"

namespace jhost::platform {

namespace {

std::atomic<int> waiting{0};

SOCKET asSocket(SocketHandle socket) { return static_cast<SOCKET>(socket); }

const sockaddr* asSockaddr(const SocketAddress& address) {
  return reinterpret_cast<const sockaddr*>(address.storage);
}

// Non-blocking and not inherited by child processes; urgent data arrives inline, so that it
// can never leave select reporting an exception that no read clears.
bool prepare(SOCKET socket) {
  u_long nonBlocking = 1;
  if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) return false;
  (void)SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
  BOOL on = TRUE;
  (void)setsockopt(socket, SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<const char*>(&on), sizeof on);
  return true;
}

int portOfName(int(WSAAPI* name)(SOCKET, sockaddr*, int*), SocketHandle socket) {
  SocketAddress address;
  int length = sizeof address.storage;
  if (name(asSocket(socket), reinterpret_cast<sockaddr*>(address.storage), &length) != 0) return 0;
  address.length = length;
  return portOf(address);
}

}  // namespace

// Winsock must be started once per process before any other call; it stays up until exit.
void ensureSocketsStarted() {
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) throw new JException("cannot start Winsock: " + errorText(started));
}

std::string resolverErrorText(int code) { return errorText(code); }

int lastError() { return WSAGetLastError(); }

std::string errorText(int code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "Windows error";
  return message + " (" + std::to_string(code) + ")";
}

SocketHandle openStream(int family) {
  ensureSocketsStarted();
  const SOCKET socket = ::socket(family == 4 ? AF_INET : AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) return kNoSocket;
  if (!prepare(socket)) {
    const int error = WSAGetLastError();
    ::closesocket(socket);
    WSASetLastError(error);
    return kNoSocket;
  }
  return static_cast<SocketHandle>(socket);
}

void closeSocket(SocketHandle socket) {
  if (socket != kNoSocket) ::closesocket(asSocket(socket));
}

void shutdownBoth(SocketHandle socket) {
  if (socket != kNoSocket) ::shutdown(asSocket(socket), SD_BOTH);
}

void setNoDelay(SocketHandle socket) {
  BOOL on = TRUE;
  (void)setsockopt(asSocket(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// Winsock refuses SO_RCVLOWAT (WSAENOPROTOOPT): a wait there ends at the first byte.
bool setReadableAt(SocketHandle, int) { return false; }

int localPort(SocketHandle socket) { return portOfName(::getsockname, socket); }

int remotePort(SocketHandle socket) { return portOfName(::getpeername, socket); }

ConnectStart startConnect(SocketHandle socket, const SocketAddress& peer) {
  if (::connect(asSocket(socket), asSockaddr(peer), peer.length) == 0) return ConnectStart::connected;
  const int error = WSAGetLastError();
  return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS ? ConnectStart::inProgress : ConnectStart::failed;
}

bool connectSucceeded(SocketHandle socket) {
  int error = 0;
  int length = sizeof error;
  return getsockopt(asSocket(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 &&
         error == 0;
}

void setExclusiveListenerOptions(SocketHandle socket) {
  // SO_REUSEADDR on Windows would let a second listener take a port that is in use; exclusive
  // use is what a listener means here. Best effort: without it the bind still works.
  BOOL on = TRUE;
  (void)setsockopt(asSocket(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
}

bool bindAndListen(SocketHandle socket, const SocketAddress& address, int backlog, const char** failedStep) {
  setExclusiveListenerOptions(socket);
  if (::bind(asSocket(socket), asSockaddr(address), address.length) != 0) {
    *failedStep = "bind";
    return false;
  }
  if (::listen(asSocket(socket), backlog < 0 ? 0 : backlog) != 0) {
    *failedStep = "listen";
    return false;
  }
  return true;
}

IoResult receiveSome(SocketHandle socket, char* into, int capacity) {
  for (;;) {
    const int got = ::recv(asSocket(socket), into, capacity, 0);
    if (got > 0) return {IoStatus::done, got, 0};
    if (got == 0) return {IoStatus::endOfStream, 0, 0};
    const int error = WSAGetLastError();
    if (error == WSAEINTR) continue;
    if (error == WSAEWOULDBLOCK) return {IoStatus::wouldBlock, 0, 0};
    return {IoStatus::failed, 0, error};
  }
}

IoResult sendSome(SocketHandle socket, const char* data, int size) {
  for (;;) {
    const int sent = ::send(asSocket(socket), data, size, 0);
    if (sent > 0) return {IoStatus::done, sent, 0};
    if (sent == 0) return {IoStatus::wouldBlock, 0, 0};
    const int error = WSAGetLastError();
    if (error == WSAEINTR) continue;
    if (error == WSAEWOULDBLOCK) return {IoStatus::wouldBlock, 0, 0};
    return {IoStatus::failed, 0, error};
  }
}

SocketHandle openDatagram(int family) {
  ensureSocketsStarted();
  const SOCKET socket = ::socket(family == 4 ? AF_INET : AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
  if (socket == INVALID_SOCKET) return kNoSocket;
  u_long nonBlocking = 1;
  if (::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
    const int error = WSAGetLastError();
    ::closesocket(socket);
    WSASetLastError(error);
    return kNoSocket;
  }
  return static_cast<SocketHandle>(socket);
}

IoResult sendDatagram(SocketHandle socket, const SocketAddress& to, const char* data, int size) {
  for (;;) {
    const int sent = ::sendto(asSocket(socket), data, size, 0, reinterpret_cast<const sockaddr*>(to.storage), to.length);
    if (sent >= 0) return {IoStatus::done, sent, 0};
    const int error = WSAGetLastError();
    if (error == WSAEINTR) continue;
    if (error == WSAEWOULDBLOCK) return {IoStatus::wouldBlock, 0, 0};
    return {IoStatus::failed, 0, error};
  }
}

bool connectDatagram(SocketHandle socket, const SocketAddress& to) {
  return ::connect(asSocket(socket), reinterpret_cast<const sockaddr*>(to.storage), to.length) == 0;
}

IoResult sendConnected(SocketHandle socket, const char* data, int size) {
  // Winsock reports an earlier datagram refused (ICMP port unreachable) as a reset of the
  // connected socket on its next call, which has then not gone out: that one is sent again, once.
  bool refusalPassed = false;
  for (;;) {
    const int sent = ::send(asSocket(socket), data, size, 0);
    if (sent >= 0) return {IoStatus::done, sent, 0};
    const int error = WSAGetLastError();
    if (error == WSAEINTR) continue;
    if ((error == WSAECONNRESET || error == WSAECONNREFUSED) && !refusalPassed) {
      refusalPassed = true;
      continue;
    }
    if (error == WSAEWOULDBLOCK) return {IoStatus::wouldBlock, 0, 0};
    return {IoStatus::failed, 0, error};
  }
}

AcceptResult acceptOne(SocketHandle listener) {
  AcceptResult result{AcceptStatus::wouldBlock, kNoSocket, {}, 0};
  int length = sizeof result.peer.storage;
  const SOCKET socket = ::accept(asSocket(listener), reinterpret_cast<sockaddr*>(result.peer.storage), &length);
  if (socket != INVALID_SOCKET) {
    if (!prepare(socket)) {
      result.status = AcceptStatus::failed;
      result.error = WSAGetLastError();
      ::closesocket(socket);
      return result;
    }
    result.status = AcceptStatus::accepted;
    result.socket = static_cast<SocketHandle>(socket);
    result.peer.length = length;
    return result;
  }
  const int error = WSAGetLastError();
  // A connection that went away before it was taken is no failure of the listener.
  if (error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAECONNRESET) return result;
  result.status = AcceptStatus::failed;
  result.error = error;
  return result;
}

WakeHandle makeWake() {
  ensureSocketsStarted();
  const SOCKET wake = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (wake == INVALID_SOCKET) throw new JException("cannot make a socket wake-up: " + errorText(WSAGetLastError()));
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof self;
  const bool made = prepare(wake) && ::bind(wake, reinterpret_cast<sockaddr*>(&self), sizeof self) == 0 &&
                    ::getsockname(wake, reinterpret_cast<sockaddr*>(&self), &length) == 0 &&
                    ::connect(wake, reinterpret_cast<sockaddr*>(&self), sizeof self) == 0;
  if (!made) {
    const int error = WSAGetLastError();
    ::closesocket(wake);
    throw new JException("cannot make a socket wake-up: " + errorText(error));
  }
  return static_cast<WakeHandle>(wake);
}

void signalWake(WakeHandle wake) {
  if (wake == kNoWake) return;
  const char one = 1;
  // Cannot fail in a way that matters: a wake-up already holding a byte is readable anyway.
  (void)::send(static_cast<SOCKET>(wake), &one, 1, 0);
}

void closeWake(WakeHandle wake) {
  if (wake != kNoWake) ::closesocket(static_cast<SOCKET>(wake));
}

WaitResult wait(SocketHandle socket, WakeHandle wake, Direction direction, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  struct Inside {
    Inside() { waiting.fetch_add(1); }
    ~Inside() { waiting.fetch_sub(1); }
  } inside;
  for (;;) {
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (direction == Direction::readable) {
      FD_SET(asSocket(socket), &readable);
    } else {
      // A connect that fails shows in the exception set, not as writable.
      FD_SET(asSocket(socket), &writable);
      FD_SET(asSocket(socket), &failed);
    }
    if (wake != kNoWake) FD_SET(static_cast<SOCKET>(wake), &readable);
    timeval limit{};
    timeval* limitPointer = nullptr;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left < 0) left = 0;
      limit.tv_sec = static_cast<long>(left / 1000);
      limit.tv_usec = static_cast<long>(left % 1000) * 1000;
      limitPointer = &limit;
    }
    const int rc = ::select(0, &readable, &writable, &failed, limitPointer);
    if (rc == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error == WSAEINTR) continue;
      throw new JException("select: " + errorText(error));
    }
    // The wake-up wins: after close() nothing may proceed, even when data is waiting.
    if (wake != kNoWake && FD_ISSET(static_cast<SOCKET>(wake), &readable)) return WaitResult::woken;
    if (rc > 0) return WaitResult::ready;
    if (timeoutMs >= 0 && Clock::now() >= deadline) return WaitResult::timedOut;
  }
}

int threadsWaiting() { return waiting.load(); }

}  // namespace jhost::platform
