/*
 * Implements the client side of a TCP connection and the read and write loops that work on any
 * connected socket's state. connect() makes the descriptor, publishes it in the shared state and
 * marks it connected; receiveWithin() and sendAll() then try the system call and wait when it
 * would block. Every wait also watches the wake-up, so close() on another thread ends it. The
 * mutex orders close() against connect(), while the atomic fields let reads and writes run without
 * it. The descriptor of a connected socket stays open until the state is destroyed.
 */
#include "JSocket.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "JException.h"
#include "JSocketState.h"

namespace platform = jhost::platform;

namespace {

using platform::Direction;
using platform::WaitResult;

// Shared by all sockets and read when an attempt starts to wait, so a change does not affect a
// wait already running.
std::atomic<int> connectTimeoutMs{10000};

}  // namespace

// ---- Addressing, shared with JServerSocket (JSocketState.h)

namespace jhost {

int familyOf(const JInetAddress& address) { return address.isIPv6() ? 6 : 4; }

platform::SocketAddress socketAddressOf(const JInetAddress& address, unsigned short port) {
  JBlock bytes = address.getAddress();
  return platform::socketAddress(familyOf(address), reinterpret_cast<const unsigned char*>(static_cast<char*>(bytes)),
                                  port);
}

// Built by appending: gcc 12 at -O3 warns falsely about chains of string + on short texts.
std::string hostPortText(const char* host, bool ipv6, int port) {
  std::string text;
  // Brackets keep the colons of an IPv6 address apart from the one before the port: "::1" with
  // port 80 gives "[::1]:80".
  if (ipv6) text.append("[");
  text.append(host);
  if (ipv6) text.append("]");
  text.append(":");
  text.append(std::to_string(port));
  return text;
}

}  // namespace jhost

// ---- JSocketState

JSocketState::~JSocketState() {
  platform::closeSocket(socket.load());
  platform::closeWake(wake.load());
}

void JSocketState::checkUsable(const char* what) const {
  // Checked before `connected`, which stays true after a close; a closed socket is thus reported
  // as closed whether or not it ever connected.
  if (closed.load()) throw new JException(std::string(what) + " on a closed socket" + (peerText.empty() ? "" : " to " + peerText));
  if (!connected.load()) throw new JException(std::string(what) + " on a socket that is not connected");
}

// A wait with no limit never times out, so this always brings at least one byte.
int JSocketState::receiveSome(char* into, int capacity, bool waitFirst) {
  return receiveWithin(into, capacity, waitFirst, -1);
}

// Returns the bytes received, or 0 when a wait of `waitMs` ran out and the try after it still
// found nothing. A close, the end of the stream and a system error all throw. `waitFirst` false
// tries the socket at once; every later round waits first.
int JSocketState::receiveWithin(char* into, int capacity, bool waitFirst, int waitMs) {
  checkUsable("read");
  for (bool waitNow = waitFirst;; waitNow = true) {
    bool waitedOut = false;
    if (waitNow) {
      const WaitResult waited = platform::wait(socket.load(), wake.load(), Direction::readable, waitMs);
      if (waited == WaitResult::woken) throw new JException("read on a socket closed meanwhile, from " + peerText);
      waitedOut = waited == WaitResult::timedOut;
    }
    // Tried even after a time-out: setReadableAt() may keep the wait asleep while fewer bytes than
    // the mark are there. With a mark of 3 and 2 bytes arrived, the wait times out and this call
    // brings the 2.
    const auto got = platform::receiveSome(socket.load(), into, capacity);
    // Must come before the status is looked at: the shutdown in close() would otherwise read as
    // the peer ending the stream.
    if (closed.load()) throw new JException("read on a socket closed meanwhile, from " + peerText);
    switch (got.status) {
      case platform::IoStatus::done:
        return got.bytes;
      case platform::IoStatus::endOfStream:
        throw new JException("connection closed by the peer " + peerText);
      case platform::IoStatus::failed:
        throw new JException("read from " + peerText, got.error);
      case platform::IoStatus::wouldBlock:
        if (waitedOut) return 0;
        break;
    }
  }
}

bool JSocketState::setReadableAt(int bytes) { return platform::setReadableAt(socket.load(), bytes); }

// Sends all `size` bytes or throws. `progressMs` bounds each single wait and starts afresh after
// every one; `limitMs` bounds the call as a whole. A negative value means no limit.
void JSocketState::sendAll(const char* data, int size, int progressMs, int limitMs) {
  checkUsable("write");
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
  int sent = 0;
  // Whatever ends a write early, bytes after the ones already gone must never follow them.
  auto fail = [&](std::string reason) {
    // With nothing sent the peer has seen no part of the data, so the socket stays open for
    // another write.
    if (sent > 0) close();
    throw new JException(reason);
  };
  while (sent < size) {
    const auto result = platform::sendSome(socket.load(), data + sent, size - sent);
    // Bytes the system took count as written even when a close comes right after; only a write
    // that still has bytes to go fails on a closed socket.
    if (result.status == platform::IoStatus::done) {
      sent += result.bytes;
      if (sent < size && closed.load()) fail("write on a socket closed meanwhile, to " + peerText);
      continue;
    }
    if (closed.load()) fail("write on a socket closed meanwhile, to " + peerText);
    if (result.status != platform::IoStatus::wouldBlock) {
      // Does what fail() does, but keeps the system's error number, which fail() has no way to
      // pass on.
      if (sent > 0) close();
      throw new JException("write to " + peerText, result.error);
    }
    int waitMs = progressMs;
    bool limited = false;
    if (limitMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // The shorter bound wins, and `limited` remembers which one it was. With progressMs 5000 and
      // limitMs 8000, after 6000 ms the wait is 2000 and limited. Past the deadline it becomes a
      // wait of 0, so the limit ends the call only when the socket cannot take more at that
      // moment.
      if (left < waitMs || waitMs < 0) {
        waitMs = left < 0 ? 0 : static_cast<int>(left);
        limited = true;
      }
    }
    switch (platform::wait(socket.load(), wake.load(), Direction::writable, waitMs)) {
      case WaitResult::ready:
        break;
      case WaitResult::woken:
        fail("write on a socket closed meanwhile, to " + peerText);
        break;
      case WaitResult::timedOut:
        // Running out of the total limit closes the connection even when nothing was sent, unlike
        // the progress time-out below.
        if (limited) {
          close();
          throw new JException("write to " + peerText + ": " + std::to_string(sent) + " of " +
                               std::to_string(size) + " bytes gone in " + std::to_string(limitMs) +
                               " ms, the peer reads too slowly; the connection is closed");
        }
        fail("write to " + peerText + ": no progress for " + std::to_string(progressMs) +
             " ms, the peer does not read");
        break;
    }
  }
}

// Takes the mutex, so no caller may hold it. The flag is set before the signal, so that a woken
// thread finds it; later calls return at the exchange.
void JSocketState::close() {
  std::lock_guard<std::mutex> guard(mutex);
  if (closed.exchange(true)) return;
  platform::signalWake(wake.load());
  // Tells the peer at once; the socket itself stays until the last handle goes.
  platform::shutdownBoth(socket.load());
}

// The reference stays good only while the stream's JSocket keeps the state alive.
JSocketState& jhost::attachedSocketState(const std::optional<JSocket>& socket, const char* what) {
  if (!socket) throw new JException(std::string(what) + " on a stream that is attached to no socket");
  return *socket->referent();
}

// ---- JSocket

JSocket::JSocket() : JReference(std::make_shared<JSocketState>()) {}

JSocket::JSocket(const JInetAddress& address, unsigned short port, int stream)
    : JReference(std::make_shared<JSocketState>()) {
  if (stream != 1) throw new JException("JSocket: only stream sockets (flag 1) are supported, not " + std::to_string(stream));
  auto state = referent();
  state->peerAddress = jhost::socketAddressOf(address, port);
  state->peerFamily = jhost::familyOf(address);
  state->peerText = jhost::hostPortText(address.getAddressJString().c_str(), address.isIPv6(), port);
}

JSocket::JSocket(ReferentPtr connected) : JReference(std::move(connected)) {}

JSocket::~JSocket() = default;

// Works in three steps: publish a new descriptor under the mutex, attempt the connection without
// it, then settle the result under it again. Holding the mutex throughout would make close() wait
// for the attempt instead of interrupting it.
unsigned char JSocket::connect() {
  auto state = referent();
  if (state->peerFamily == 0) return false;
  platform::SocketHandle socket = platform::kNoSocket;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    if (state->closed.load()) return false;
    if (state->connected.load()) return true;
    // The wake-up is made once and kept over failed attempts, while each attempt gets a new
    // descriptor.
    if (state->wake.load() == platform::kNoWake) state->wake.store(platform::makeWake());
    socket = platform::openStream(state->peerFamily);
    if (socket == platform::kNoSocket) {
      throw new JException("cannot make a socket for " + state->peerText, platform::lastError());
    }
    // Published before the attempt starts, so a close() during it has a socket to shut down.
    state->socket.store(socket);
  }

  bool connected = false;
  switch (platform::startConnect(socket, state->peerAddress)) {
    case platform::ConnectStart::connected:
      connected = true;
      break;
    case platform::ConnectStart::inProgress:
      // Writable does not yet mean connected, as a refused attempt ends the wait too;
      // connectSucceeded() tells them apart. A time-out or a wake-up counts as failure.
      connected = platform::wait(socket, state->wake.load(), Direction::writable, connectTimeoutMs.load()) ==
                      WaitResult::ready &&
                  platform::connectSucceeded(socket);
      break;
    case platform::ConnectStart::failed:
      break;
  }

  std::lock_guard<std::mutex> guard(state->mutex);
  // A close() that slipped in after the wait wins here: the socket is dropped and never marked
  // connected.
  if (connected && !state->closed.load()) {
    platform::setNoDelay(socket);
    state->connected.store(true);
    return true;
  }
  // A failed attempt leaves nothing behind: no stream reads a socket that never connected, so
  // it can go now, and the next attempt starts with a fresh one.
  state->socket.store(platform::kNoSocket);
  // Closed only after the state has let go of the handle, and still under the mutex, so neither
  // close() nor the destructor can touch a descriptor number already reused.
  platform::closeSocket(socket);
  return false;
}

void JSocket::close() { referent()->close(); }

bool JSocket::isConnected() const {
  auto state = referent();
  return state->connected.load() && !state->closed.load();
}

bool JSocket::isClosed() const { return referent()->closed.load(); }

int JSocket::localPort() const {
  auto state = referent();
  return state->connected.load() ? platform::localPort(state->socket.load()) : 0;
}

int JSocket::remotePort() const {
  auto state = referent();
  return state->connected.load() ? platform::remotePort(state->socket.load()) : 0;
}

// Negative values become 0, since the wait would take them as no limit. With 0, an attempt that is
// not complete almost at once fails.
void JSocket::setConnectTimeout(int ms) { connectTimeoutMs.store(ms < 0 ? 0 : ms); }

const char* JSocket::className() const { return "JSocket"; }

// The copy shares this socket's state, so closing either one closes both.
JObject* JSocket::clone() const { return new JSocket(*this); }
