// BSD sockets: poll on the socket and an eventfd that close() signals.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "JException.h"
#include "SocketPlatform.h"
#include "SocketSystemHeaders.h"

namespace jhost::platform {

namespace {

// Wraps stream sockets in calls that return at once and one wait that blocks. Sockets are created
// non-blocking; when a connect, accept, receive or send cannot finish, it says so, and the caller
// uses the wait with a direction before going on. The wait polls the socket together with an
// optional eventfd, through which another thread can end it. This counter is shared by all
// threads: each wait raises it on entry and lowers it on leaving, and threadsWaiting reads it.
std::atomic<int> waiting{0};

int fdOf(SocketHandle socket) { return static_cast<int>(socket); }

const sockaddr* asSockaddr(const SocketAddress& address) {
  return reinterpret_cast<const sockaddr*>(address.storage);
}

// Works for either end because getsockname and getpeername have the same signature. Failure, such
// as asking for the peer of an unconnected socket, gives 0.
int portOfName(int (*name)(int, sockaddr*, socklen_t*), SocketHandle socket) {
  SocketAddress address;
  socklen_t length = sizeof address.storage;
  if (name(fdOf(socket), reinterpret_cast<sockaddr*>(address.storage), &length) != 0) return 0;
  address.length = static_cast<int>(length);
  return portOf(address);
}

}  // namespace

void ensureSocketsStarted() {}

// EAI_SYSTEM means the reason is in errno, so this must run before another call changes it.
std::string resolverErrorText(int code) { return code == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(code); }

int lastError() { return errno; }

std::string errorText(int code) { return std::strerror(code); }

SocketHandle openStream(int family) {
  // Setting both flags in the call itself leaves no moment in which a child process started by
  // another thread could inherit the descriptor.
  const int fd = ::socket(family == 4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return fd < 0 ? kNoSocket : fd;
}

void closeSocket(SocketHandle socket) {
  if (socket != kNoSocket) ::close(fdOf(socket));
}

// Ends the traffic but keeps the descriptor, so its number cannot be reused until closeSocket
// runs.
void shutdownBoth(SocketHandle socket) {
  if (socket != kNoSocket) ::shutdown(fdOf(socket), SHUT_RDWR);
}

void setNoDelay(SocketHandle socket) {
  int on = 1;
  (void)setsockopt(fdOf(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool setReadableAt(SocketHandle socket, int bytes) {
  // Linux honours the low-water mark in poll and epoll for TCP, and does not even wake a waiter
  // for fewer bytes; a non-blocking recv returns what there is all the same.
  return setsockopt(fdOf(socket), SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0;
}

int localPort(SocketHandle socket) { return portOfName(::getsockname, socket); }

int remotePort(SocketHandle socket) { return portOfName(::getpeername, socket); }

// After inProgress the caller waits until the socket is writable and then asks connectSucceeded
// for the outcome.
ConnectStart startConnect(SocketHandle socket, const SocketAddress& peer) {
  if (::connect(fdOf(socket), asSockaddr(peer), static_cast<socklen_t>(peer.length)) == 0) {
    return ConnectStart::connected;
  }
  // EINTR: the connection goes on in the background, as with EINPROGRESS.
  return errno == EINPROGRESS || errno == EINTR ? ConnectStart::inProgress : ConnectStart::failed;
}

// Meaningful only once the socket is writable: earlier, a pending connection also shows no error.
// Reading SO_ERROR clears it, so the answer should be kept.
bool connectSucceeded(SocketHandle socket) {
  int error = 0;
  socklen_t length = sizeof error;
  return getsockopt(fdOf(socket), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

void setExclusiveListenerOptions(SocketHandle socket) {
  // Lets a restarted listener take its port while old connections linger in TIME_WAIT; on Linux
  // it never lets two listeners share a port (that is SO_REUSEPORT, left off).
  int on = 1;
  (void)setsockopt(fdOf(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

bool bindAndListen(SocketHandle socket, const SocketAddress& address, int backlog, const char** failedStep) {
  setExclusiveListenerOptions(socket);
  if (::bind(fdOf(socket), asSockaddr(address), static_cast<socklen_t>(address.length)) != 0) {
    *failedStep = "bind";
    return false;
  }
  if (::listen(fdOf(socket), backlog < 0 ? 0 : backlog) != 0) {
    *failedStep = "listen";
    return false;
  }
  return true;
}

// The capacity must be above 0, since a receive of no bytes also returns 0 and would look like the
// end of the stream.
IoResult receiveSome(SocketHandle socket, char* into, int capacity) {
  for (;;) {
    const ssize_t got = ::recv(fdOf(socket), into, static_cast<std::size_t>(capacity), MSG_DONTWAIT);
    if (got > 0) return {IoStatus::done, static_cast<int>(got), 0};
    if (got == 0) return {IoStatus::endOfStream, 0, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::wouldBlock, 0, 0};
    return {IoStatus::failed, 0, errno};
  }
}

// MSG_NOSIGNAL turns a write to a closed connection into a failed result instead of a SIGPIPE.
// Fewer bytes than asked may go out; the count tells the caller where to continue.
IoResult sendSome(SocketHandle socket, const char* data, int size) {
  for (;;) {
    const ssize_t sent = ::send(fdOf(socket), data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) return {IoStatus::done, static_cast<int>(sent), 0};
    if (sent == 0) return {IoStatus::wouldBlock, 0, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::wouldBlock, 0, 0};
    return {IoStatus::failed, 0, errno};
  }
}

SocketHandle openDatagram(int family) {
  const int fd = ::socket(family == 4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return fd < 0 ? kNoSocket : fd;
}

IoResult sendDatagram(SocketHandle socket, const SocketAddress& to, const char* data, int size) {
  for (;;) {
    const ssize_t sent = ::sendto(fdOf(socket), data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(to.storage), static_cast<socklen_t>(to.length));
    if (sent >= 0) return {IoStatus::done, static_cast<int>(sent), 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::wouldBlock, 0, 0};
    return {IoStatus::failed, 0, errno};
  }
}

bool connectDatagram(SocketHandle socket, const SocketAddress& to) {
  return ::connect(fdOf(socket), reinterpret_cast<const sockaddr*>(to.storage), static_cast<socklen_t>(to.length)) == 0;
}

IoResult sendConnected(SocketHandle socket, const char* data, int size) {
  // A connected datagram socket takes the system's report of an earlier datagram refused as the
  // failure of the next send, which has then not gone out: that one is sent again, once.
  bool refusalPassed = false;
  for (;;) {
    const ssize_t sent = ::send(fdOf(socket), data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return {IoStatus::done, static_cast<int>(sent), 0};
    if (errno == EINTR) continue;
    if (errno == ECONNREFUSED && !refusalPassed) {
      refusalPassed = true;
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::wouldBlock, 0, 0};
    return {IoStatus::failed, 0, errno};
  }
}

AcceptResult acceptOne(SocketHandle listener) {
  // Starts as wouldBlock, so the harmless errors below can return it unchanged.
  AcceptResult result{AcceptStatus::wouldBlock, kNoSocket, {}, 0};
  socklen_t length = sizeof result.peer.storage;
  const int fd = ::accept4(fdOf(listener), reinterpret_cast<sockaddr*>(result.peer.storage), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) {
    result.status = AcceptStatus::accepted;
    result.socket = fd;
    result.peer.length = static_cast<int>(length);
    return result;
  }
  // A connection that went away before it was taken is no failure of the listener.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return result;
  result.status = AcceptStatus::failed;
  result.error = errno;
  return result;
}

WakeHandle makeWake() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw new JException("cannot make a socket wake-up descriptor", errno);
  return fd;
}

void signalWake(WakeHandle wake) {
  if (wake == kNoWake) return;
  const std::uint64_t one = 1;
  // Cannot fail in a way that matters: a full counter is still readable, which is all we need.
  (void)!::write(static_cast<int>(wake), &one, sizeof one);
}

void closeWake(WakeHandle wake) {
  if (wake != kNoWake) ::close(static_cast<int>(wake));
}

// A negative timeout waits without limit and 0 only looks. A hang-up or error on the socket counts
// as ready, and the next call on it reports the cause.
WaitResult wait(SocketHandle socket, WakeHandle wake, Direction direction, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  const short events = direction == Direction::readable ? POLLIN : POLLOUT;
  // A destructor does the counting down, so the count is also right when poll fails and the
  // function throws.
  struct Inside {
    Inside() { waiting.fetch_add(1); }
    ~Inside() { waiting.fetch_sub(1); }
  } inside;
  for (;;) {
    int waitMs = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Rounded down, so the last fraction of a millisecond is spent in polls of 0 until the
      // deadline check below ends the loop.
      waitMs = left < 0 ? 0 : static_cast<int>(left);
    }
    pollfd fds[2] = {{fdOf(socket), events, 0}, {static_cast<int>(wake), POLLIN, 0}};
    const int rc = ::poll(fds, wake != kNoWake ? 2 : 1, waitMs);
    if (rc < 0) {
      if (errno == EINTR) continue;
      throw new JException("poll", errno);
    }
    // The wake-up wins: after close() nothing may proceed, even when data is waiting.
    if (wake != kNoWake && fds[1].revents != 0) return WaitResult::woken;
    if (rc > 0) return WaitResult::ready;
    if (timeoutMs >= 0 && Clock::now() >= deadline) return WaitResult::timedOut;
  }
}

// A snapshot: threads may enter or leave a wait before the caller uses the number.
int threadsWaiting() { return waiting.load(); }

}  // namespace jhost::platform
