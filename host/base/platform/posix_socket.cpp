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

namespace jplatform {

namespace {

// Number of threads inside wait() at this moment. Many threads change it at once through wait()'s
// Inside guard, so it is atomic.
std::atomic<int> waiting{0};

int fdOf(SocketHandle socket) { return static_cast<int>(socket); }

const sockaddr* asSockaddr(const SocketAddress& address) {
  return reinterpret_cast<const sockaddr*>(address.storage);
}

int familyOf(const SocketAddress& address) { return asSockaddr(address)->sa_family; }

int portOfName(int (*name)(int, sockaddr*, socklen_t*), SocketHandle socket) {
  SocketAddress address;
  socklen_t length = sizeof address.storage;
  if (name(fdOf(socket), reinterpret_cast<sockaddr*>(address.storage), &length) != 0) return 0;
  address.length = static_cast<int>(length);
  return portOf(address);
}

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

// `bytes` must hold the address in network order: 4 bytes for family 4, and 16 for any other
// value, which is taken as IPv6. `port` is in host order; htons stores 8080 (0x1f90) as the bytes
// 1f 90.
SocketAddress socketAddress(int family, const unsigned char* bytes, unsigned short port) {
  SocketAddress out;
  if (family == 4) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(out.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    std::memcpy(&v4->sin_addr, bytes, 4);
    out.length = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(out.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    std::memcpy(&v6->sin6_addr, bytes, 16);
    out.length = sizeof *v6;
  }
  return out;
}

int portOf(const SocketAddress& address) {
  if (address.length == 0) return 0;
  if (familyOf(address) == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(address.storage)->sin_port);
  if (familyOf(address) == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(address.storage)->sin6_port);
  return 0;
}

// Port 80 on the IPv6 loopback becomes "[::1]:80"; the brackets keep the address's own colons
// apart from the one before the port.
std::string addressText(const SocketAddress& address) {
  if (address.length == 0) return "?";
  // Built by appending: gcc 12 at -O3 warns falsely about chains of string + on short texts.
  std::string text;
  if (familyOf(address) == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address.storage);
    text.append(numericAddressText(4, reinterpret_cast<const unsigned char*>(&v4->sin_addr)));
  } else {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address.storage);
    text.append("[");
    text.append(numericAddressText(6, reinterpret_cast<const unsigned char*>(&v6->sin6_addr)));
    text.append("]");
  }
  text.append(":");
  text.append(std::to_string(portOf(address)));
  return text;
}

// `bytes` needs room for 16. The result is the family, with 4 or 16 bytes written, or 0 for text
// that is no numeric address, such as a host name; nothing is looked up.
int parseNumericAddress(const char* text, unsigned char* bytes) {
  if (inet_pton(AF_INET, text, bytes) == 1) return 4;
  if (inet_pton(AF_INET6, text, bytes) == 1) return 6;
  return 0;
}

std::string numericAddressText(int family, const unsigned char* bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family == 4 ? AF_INET : AF_INET6, bytes, text, sizeof text);
  return text;
}

Resolved resolve(const std::string& hostName) {
  Resolved result;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(hostName.c_str(), nullptr, &hints, &found);
  // Owns the list before rc is looked at, so every return below frees it.
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
  if (rc != 0) {
    result.error = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    return result;
  }
  // IPv4 first: the peers we talk to listen there more often than on IPv6.
  const addrinfo* chosen = nullptr;
  for (const addrinfo* entry = found; entry != nullptr && chosen == nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET) chosen = entry;
  }
  for (const addrinfo* entry = found; entry != nullptr && chosen == nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET6) chosen = entry;
  }
  if (chosen == nullptr) {
    result.error = "no IPv4 or IPv6 address";
    return result;
  }
  if (chosen->ai_family == AF_INET) {
    result.family = 4;
    std::memcpy(result.bytes, &reinterpret_cast<const sockaddr_in*>(chosen->ai_addr)->sin_addr, 4);
  } else {
    result.family = 6;
    std::memcpy(result.bytes, &reinterpret_cast<const sockaddr_in6*>(chosen->ai_addr)->sin6_addr, 16);
  }
  // getaddrinfo puts the canonical name on the first entry only, so it is read from `found`, not
  // from `chosen`.
  if (found->ai_canonname != nullptr) result.canonicalName = found->ai_canonname;
  return result;
}

int lastError() { return errno; }

std::string errorText(int code) { return std::strerror(code); }

// Non-blocking, so that startConnect returns at once and the rest can be waited for in wait(),
// where a wake-up can end it. Close-on-exec keeps the descriptor out of programs this process
// starts.
SocketHandle openStream(int family) {
  const int fd = ::socket(family == 4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return fd < 0 ? kNoSocket : fd;
}

// Once per descriptor: after the close the system may give the same number to another file or
// socket.
void closeSocket(SocketHandle socket) {
  if (socket != kNoSocket) ::close(fdOf(socket));
}

// Ends both directions but keeps the descriptor number taken, so a thread still using it gets end
// of stream or an error rather than someone else's socket.
void shutdownBoth(SocketHandle socket) {
  if (socket != kNoSocket) ::shutdown(fdOf(socket), SHUT_RDWR);
}

void setNoDelay(SocketHandle socket) {
  int on = 1;
  (void)setsockopt(fdOf(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int localPort(SocketHandle socket) { return portOfName(::getsockname, socket); }

int remotePort(SocketHandle socket) { return portOfName(::getpeername, socket); }

// After inProgress, wait for writable and then ask connectSucceeded; after failed, lastError has
// the reason.
ConnectStart startConnect(SocketHandle socket, const SocketAddress& peer) {
  if (::connect(fdOf(socket), asSockaddr(peer), static_cast<socklen_t>(peer.length)) == 0) {
    return ConnectStart::connected;
  }
  // EINTR: the connection goes on in the background, as with EINPROGRESS.
  return errno == EINPROGRESS || errno == EINTR ? ConnectStart::inProgress : ConnectStart::failed;
}

// A refused connection also makes the socket writable, so only SO_ERROR tells the outcome. Reading
// it clears the pending error: ask once per attempt.
bool connectSucceeded(SocketHandle socket) {
  int error = 0;
  socklen_t length = sizeof error;
  return getsockopt(fdOf(socket), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// `failedStep` is written only on failure and must not be null then. The socket stays open either
// way, and errno still holds the reason on return.
bool bindAndListen(SocketHandle socket, const SocketAddress& address, int backlog, const char** failedStep) {
  // Lets a restarted listener take its port while old connections linger in TIME_WAIT.
  int on = 1;
  (void)setsockopt(fdOf(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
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

// `capacity` must be above 0: recv answers 0 for an empty buffer too, which would be read as end
// of stream.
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

IoResult sendSome(SocketHandle socket, const char* data, int size) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that would
    // end the process.
    const ssize_t sent = ::send(fdOf(socket), data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) return {IoStatus::done, static_cast<int>(sent), 0};
    if (sent == 0) return {IoStatus::wouldBlock, 0, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::wouldBlock, 0, 0};
    return {IoStatus::failed, 0, errno};
  }
}

AcceptResult acceptOne(SocketHandle listener) {
  AcceptResult result{AcceptStatus::wouldBlock, kNoSocket, {}, 0};
  socklen_t length = sizeof result.peer.storage;
  // On Linux an accepted socket does not inherit the listener's non-blocking flag, so the flags
  // are given here, in the same call.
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

// The counter starts at 0 and nothing here reads it back, so one signal ends the current waits and
// each later one on this handle.
void signalWake(WakeHandle wake) {
  if (wake == kNoWake) return;
  const std::uint64_t one = 1;
  // Cannot fail in a way that matters: a full counter is still readable, which is all we need.
  (void)!::write(static_cast<int>(wake), &one, sizeof one);
}

// Only once no thread can still be in wait() with this handle.
void closeWake(WakeHandle wake) {
  if (wake != kNoWake) ::close(static_cast<int>(wake));
}

// A negative timeout waits without limit, 0 looks once. Any poll failure but EINTR is thrown as a
// JException pointer.
WaitResult wait(SocketHandle socket, WakeHandle wake, Direction direction, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, so interruptions do not lengthen the wait: with 100 ms and a signal after 40, the
  // next poll gets at most 60.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  const short events = direction == Direction::readable ? POLLIN : POLLOUT;
  struct Inside {
    Inside() { waiting.fetch_add(1); }
    ~Inside() { waiting.fetch_sub(1); }
  } inside;
  for (;;) {
    int waitMs = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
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
    // Also reached for an error or hang-up, which poll reports unasked; the caller's next socket
    // call then finds it.
    if (rc > 0) return WaitResult::ready;
    // The milliseconds left are rounded down, so poll can return 0 slightly early; then the loop
    // goes round until the deadline has really passed.
    if (timeoutMs >= 0 && Clock::now() >= deadline) return WaitResult::timedOut;
  }
}

// A thread counts from just before its poll, so a nonzero answer can come a moment before it
// really blocks.
int threadsWaiting() { return waiting.load(); }

}  // namespace jplatform
