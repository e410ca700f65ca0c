/*
 * Opens a listening socket and hands out its connections as JSocket handles that are already
 * connected. accept() tries the socket first and sleeps only when nothing is pending, on the
 * socket and a wake-up together. close() sets the closed flag, signals the wake-up and shuts the
 * socket down, but leaves the descriptor open. The state's destructor releases it.
 */
#include "JServerSocket.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "JException.h"
#include "JSocketState.h"

namespace platform = jhost::platform;

using platform::Direction;
using platform::WaitResult;

JServerSocketState::~JServerSocketState() {
  platform::closeSocket(socket);
  platform::closeWake(wake);
}

JServerSocket::JServerSocket(const JInetAddress& bindAddress, unsigned short port, int backlog)
    : JReference(std::make_shared<JServerSocketState>()) {
  auto state = referent();
  const std::string where = jhost::hostPortText(bindAddress.getAddressJString().c_str(), bindAddress.isIPv6(), port);
  state->wake = platform::makeWake();
  state->socket = platform::openStream(jhost::familyOf(bindAddress));
  if (state->socket == platform::kNoSocket) {
    throw new JException("cannot make a listening socket for " + where, platform::lastError());
  }
  const char* failedStep = "bind";
  // A throw from here on needs no cleanup: unwinding the JReference base drops the state, whose
  // destructor closes the socket and the wake-up.
  if (!platform::bindAndListen(state->socket, jhost::socketAddressOf(bindAddress, port), backlog, &failedStep)) {
    // Taken before the message is built, since allocating strings may overwrite the system's last
    // error.
    const int error = platform::lastError();
    throw new JException(std::string(failedStep) == "bind" ? "cannot bind " + where : "cannot listen on " + where, error);
  }
  // Asked back from the socket, because for port 0 the system has picked the number.
  state->port = platform::localPort(state->socket);
}

JServerSocket::~JServerSocket() = default;

int JServerSocket::localPort() const { return referent()->port; }

JSocket JServerSocket::accept() {
  JSocket socket;
  accept(socket, -1);
  return socket;
}

// Each round tries, then checks the time, then waits. With `ms` 0 it tries once and returns false;
// a negative `ms` waits without limit. A connection that comes just as the wait runs out is still
// taken by the next round's try.
bool JServerSocket::accept(JSocket& socket, int ms) {
  auto state = referent();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    if (state->closed.load()) throw new JException("accept on a closed server socket");
    const auto result = platform::acceptOne(state->socket);
    if (result.status == platform::AcceptStatus::accepted) {
      auto accepted = std::make_shared<JSocketState>();
      accepted->socket.store(result.socket);
      // Each accepted socket gets a wake-up of its own, so closing it does not disturb this server
      // socket or its other connections.
      accepted->wake.store(platform::makeWake());
      accepted->connected.store(true);
      accepted->peerText = platform::addressText(result.peer);
      platform::setNoDelay(result.socket);
      socket = JSocket(std::move(accepted));
      return true;
    }
    if (result.status == platform::AcceptStatus::failed) {
      // The shutdown in close() can itself make the accept fail; checking the flag again reports
      // that as a close, not as a system error.
      if (state->closed.load()) throw new JException("accept on a closed server socket");
      throw new JException("accept on port " + std::to_string(state->port), result.error);
    }
    int wait = -1;
    if (ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Less than a whole millisecond left rounds down to 0 and counts as timed out.
      if (left <= 0) return false;
      wait = static_cast<int>(left);
    }
    if (platform::wait(state->socket, state->wake, Direction::readable, wait) == WaitResult::woken) {
      throw new JException("accept on a server socket closed meanwhile");
    }
  }
}

void JServerSocket::close() {
  auto state = referent();
  std::lock_guard<std::mutex> guard(state->mutex);
  // The flag goes up before the signal, so a thread that wakes finds it set. The exchange makes a
  // second close() do nothing.
  if (state->closed.exchange(true)) return;
  platform::signalWake(state->wake);
  platform::shutdownBoth(state->socket);
}

const char* JServerSocket::className() const { return "JServerSocket"; }

JObject* JServerSocket::clone() const { return new JServerSocket(*this); }
