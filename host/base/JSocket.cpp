#include "JSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "JException.h"
#include "JSocketState.h"

namespace {

std::atomic<int> connectTimeoutMs{10000};

void setNoDelay(int fd) {
  int on = 1;
  // Best effort: a socket without it still works, only later.
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

// Fills `out` with the socket address of `address`:`port`; answers its length.
socklen_t socketAddress(const JInetAddress& address, unsigned short port, sockaddr_storage& out) {
  JBlock bytes = address.getAddress();
  std::memset(&out, 0, sizeof out);
  if (!address.isIPv6()) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(out);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&v4.sin_addr, static_cast<char*>(bytes), 4);
    return sizeof v4;
  }
  auto& v6 = reinterpret_cast<sockaddr_in6&>(out);
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  std::memcpy(&v6.sin6_addr, static_cast<char*>(bytes), 16);
  return sizeof v6;
}

// "host:port" for messages, IPv6 hosts in brackets. Built by appending: gcc 12 at -O3 warns
// falsely about chains of string + on short texts.
std::string hostPortText(const char* host, bool ipv6, int port) {
  std::string text;
  if (ipv6) text.append("[");
  text.append(host);
  if (ipv6) text.append("]");
  text.append(":");
  text.append(std::to_string(port));
  return text;
}

std::string addressText(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = "?";
  const bool ipv6 = address.ss_family == AF_INET6;
  if (ipv6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, host, sizeof host);
  } else {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, host, sizeof host);
  }
  return hostPortText(host, ipv6, portOf(address));
}

int boundPort(int fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return portOf(local);
}

}  // namespace

namespace jsocket {

WaitResult waitForEvent(int fd, int wakeFd, short events, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left < 0 ? 0 : static_cast<int>(left);
    }
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    int rc = ::poll(fds, wakeFd >= 0 ? 2 : 1, wait);
    if (rc < 0) {
      if (errno == EINTR) continue;
      throw new JException("poll", errno);
    }
    // The wake-up wins: after close() nothing may proceed, even when data is waiting.
    if (wakeFd >= 0 && fds[1].revents != 0) return WaitResult::woken;
    if (rc > 0) return WaitResult::ready;
    if (timeoutMs >= 0 && Clock::now() >= deadline) return WaitResult::timedOut;
  }
}

int makeWakeDescriptor() {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw new JException("cannot make a socket wake-up descriptor", errno);
  return fd;
}

void signalWake(int wakeFd) {
  if (wakeFd < 0) return;
  const std::uint64_t one = 1;
  // Cannot fail in a way that matters: a full counter is still readable, which is all we need.
  (void)!::write(wakeFd, &one, sizeof one);
}

}  // namespace jsocket

// ---- JSocketState

JSocketState::~JSocketState() {
  if (fd >= 0) ::close(fd);
  if (wakeFd >= 0) ::close(wakeFd);
}

void JSocketState::checkUsable(const char* what) const {
  if (closed.load()) throw new JException(std::string(what) + " on a closed socket" + (peerText.empty() ? "" : " to " + peerText));
  if (!connected.load()) throw new JException(std::string(what) + " on a socket that is not connected");
}

int JSocketState::receiveSome(char* into, int capacity) {
  checkUsable("read");
  for (;;) {
    ssize_t got = ::recv(fd.load(), into, static_cast<std::size_t>(capacity), MSG_DONTWAIT);
    if (closed.load()) throw new JException("read on a socket closed meanwhile, from " + peerText);
    if (got > 0) return static_cast<int>(got);
    if (got == 0) throw new JException("connection closed by the peer " + peerText);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) throw new JException("read from " + peerText, errno);
    if (jsocket::waitForEvent(fd.load(), wakeFd.load(), POLLIN, -1) == jsocket::WaitResult::woken) {
      throw new JException("read on a socket closed meanwhile, from " + peerText);
    }
  }
}

void JSocketState::sendAll(const char* data, int size, int timeoutMs) {
  checkUsable("write");
  int sent = 0;
  while (sent < size) {
    ssize_t n = ::send(fd.load(), data + sent, static_cast<std::size_t>(size - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (closed.load()) throw new JException("write on a socket closed meanwhile, to " + peerText);
    if (n > 0) {
      sent += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throw new JException("write to " + peerText, errno);
    switch (jsocket::waitForEvent(fd.load(), wakeFd.load(), POLLOUT, timeoutMs)) {
      case jsocket::WaitResult::ready:
        break;
      case jsocket::WaitResult::woken:
        throw new JException("write on a socket closed meanwhile, to " + peerText);
      case jsocket::WaitResult::timedOut:
        throw new JException("write to " + peerText + ": no progress for " + std::to_string(timeoutMs) +
                             " ms, the peer does not read");
    }
  }
}

// ---- JSocket

JSocket::JSocket() : JReference(std::make_shared<JSocketState>()) {}

JSocket::JSocket(const JInetAddress& address, unsigned short port, int stream)
    : JReference(std::make_shared<JSocketState>()) {
  if (stream != 1) throw new JException("JSocket: only stream sockets (flag 1) are supported, not " + std::to_string(stream));
  auto state = referent();
  state->peerAddressLength = socketAddress(address, port, state->peerAddress);
  state->hasPeerAddress = true;
  state->peerText = hostPortText(address.getAddressJString().c_str(), address.isIPv6(), port);
}

JSocket::JSocket(ReferentPtr connected) : JReference(std::move(connected)) {}

JSocket::~JSocket() = default;

unsigned char JSocket::connect() {
  auto state = referent();
  if (!state->hasPeerAddress) return false;
  int fd = -1;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    if (state->closed.load()) return false;
    if (state->connected.load()) return true;
    if (state->wakeFd.load() < 0) state->wakeFd.store(jsocket::makeWakeDescriptor());
    fd = ::socket(state->peerAddress.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw new JException("cannot make a socket for " + state->peerText, errno);
    state->fd.store(fd);
  }

  bool connected = false;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&state->peerAddress), state->peerAddressLength);
  if (rc == 0) {
    connected = true;
  } else if (errno == EINPROGRESS || errno == EINTR) {
    if (jsocket::waitForEvent(fd, state->wakeFd.load(), POLLOUT, connectTimeoutMs.load()) ==
        jsocket::WaitResult::ready) {
      int error = 0;
      socklen_t length = sizeof error;
      connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }

  std::lock_guard<std::mutex> guard(state->mutex);
  if (connected && !state->closed.load()) {
    setNoDelay(fd);
    state->connected.store(true);
    return true;
  }
  // A failed attempt leaves nothing behind: no stream reads a socket that never connected, so
  // its descriptor can go now, and the next attempt starts with a fresh one.
  state->fd.store(-1);
  ::close(fd);
  return false;
}

void JSocket::close() {
  auto state = referent();
  std::lock_guard<std::mutex> guard(state->mutex);
  if (state->closed.exchange(true)) return;
  jsocket::signalWake(state->wakeFd.load());
  // Tells the peer at once; the descriptor itself stays until the last handle goes.
  if (state->fd.load() >= 0) ::shutdown(state->fd.load(), SHUT_RDWR);
}

bool JSocket::isConnected() const {
  auto state = referent();
  return state->connected.load() && !state->closed.load();
}

bool JSocket::isClosed() const { return referent()->closed.load(); }

int JSocket::localPort() const {
  auto state = referent();
  return state->connected.load() ? boundPort(state->fd.load()) : 0;
}

int JSocket::remotePort() const {
  auto state = referent();
  if (!state->connected.load()) return 0;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(state->fd.load(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return 0;
  return portOf(peer);
}

void JSocket::setConnectTimeout(int ms) { connectTimeoutMs.store(ms < 0 ? 0 : ms); }

const char* JSocket::className() const { return "JSocket"; }

JObject* JSocket::clone() const { return new JSocket(*this); }

// ---- JServerSocket

JServerSocketState::~JServerSocketState() {
  if (fd >= 0) ::close(fd);
  if (wakeFd >= 0) ::close(wakeFd);
}

JServerSocket::JServerSocket(const JInetAddress& bindAddress, unsigned short port, int backlog)
    : JReference(std::make_shared<JServerSocketState>()) {
  auto state = referent();
  sockaddr_storage address{};
  socklen_t length = socketAddress(bindAddress, port, address);
  const std::string where = bindAddress.getAddressJString().str() + ":" + std::to_string(port);
  state->wakeFd = jsocket::makeWakeDescriptor();
  state->fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (state->fd < 0) throw new JException("cannot make a listening socket for " + where, errno);
  int on = 1;
  (void)setsockopt(state->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(state->fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    throw new JException("cannot bind " + where, errno);
  }
  if (::listen(state->fd, backlog < 0 ? 0 : backlog) != 0) throw new JException("cannot listen on " + where, errno);
  state->port = boundPort(state->fd);
}

JServerSocket::~JServerSocket() = default;

int JServerSocket::localPort() const { return referent()->port; }

JSocket JServerSocket::accept() {
  JSocket socket;
  accept(socket, -1);
  return socket;
}

bool JServerSocket::accept(JSocket& socket, int ms) {
  auto state = referent();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    if (state->closed.load()) throw new JException("accept on a closed server socket");
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    int fd = ::accept4(state->fd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      auto accepted = std::make_shared<JSocketState>();
      accepted->fd.store(fd);
      accepted->wakeFd.store(jsocket::makeWakeDescriptor());
      accepted->connected.store(true);
      accepted->peerText = addressText(peer);
      setNoDelay(fd);
      socket = JSocket(std::move(accepted));
      return true;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      if (state->closed.load()) throw new JException("accept on a closed server socket");
      throw new JException("accept on port " + std::to_string(state->port), errno);
    }
    int wait = -1;
    if (ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      wait = static_cast<int>(left);
    }
    if (jsocket::waitForEvent(state->fd, state->wakeFd, POLLIN, wait) == jsocket::WaitResult::woken) {
      throw new JException("accept on a server socket closed meanwhile");
    }
  }
}

void JServerSocket::close() {
  auto state = referent();
  std::lock_guard<std::mutex> guard(state->mutex);
  if (state->closed.exchange(true)) return;
  jsocket::signalWake(state->wakeFd);
  ::shutdown(state->fd, SHUT_RDWR);
}

const char* JServerSocket::className() const { return "JServerSocket"; }

JObject* JServerSocket::clone() const { return new JServerSocket(*this); }
