/*
 * Opens a pseudo-terminal pair and plays the device on the master side, while other code opens the
 * slave by its path. The master is non-blocking, so writing and reading poll it against
 * steady-clock deadlines. Settings are read through the master from the line's termios. Both
 * descriptors stay open until closeFarEnd(), which marks them -1 so that the destructor can call
 * it again.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "PseudoTerminal.h"

namespace jtest {

namespace {

using Clock = std::chrono::steady_clock;

// The B constants are codes that need not equal the rate, hence the table. A speed outside it,
// such as B300, gives 0.
int baudOf(speed_t speed) {
  static const struct {
    speed_t speed;
    int baud;
  } table[] = {{B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},   {B9600, 9600},
               {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200}, {B230400, 230400},
               {B460800, 460800}, {B500000, 500000}, {B576000, 576000}, {B921600, 921600}};
  for (const auto& entry : table) {
    if (entry.speed == speed) return entry.baud;
  }
  return 0;
}

// Clamped at 0 because poll takes a negative timeout as waiting forever. Part milliseconds are
// dropped, so 0.4 ms left gives 0.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

struct PseudoTerminal::State {
  int master = -1;
  // Held open so that the master's reads and writes never see a hang-up while the code under
  // test has the slave closed (before its open, between its reopens).
  int slave = -1;
  std::string slavePath;
};

PseudoTerminal::PseudoTerminal() : state_(std::make_unique<State>()) {
  char name[256] = {};
  if (::openpty(&state_->master, &state_->slave, name, nullptr, nullptr) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  (void)::fcntl(state_->master, F_SETFL, ::fcntl(state_->master, F_GETFL) | O_NONBLOCK);
  (void)::fcntl(state_->master, F_SETFD, FD_CLOEXEC);
  (void)::fcntl(state_->slave, F_SETFD, FD_CLOEXEC);
  // Raw from the start, as a device line is; the code under test sets its own frame again.
  termios t{};
  // Without raw mode the terminal would echo the master's writes back to it and hold the slave's
  // input until a newline.
  if (::tcgetattr(state_->slave, &t) == 0) {
    ::cfmakeraw(&t);
    (void)::tcsetattr(state_->slave, TCSANOW, &t);
  }
  state_->slavePath = name;
}

PseudoTerminal::~PseudoTerminal() { closeFarEnd(); }

bool PseudoTerminal::supported() { return true; }

const std::string& PseudoTerminal::slavePath() const { return state_->slavePath; }

// The kernel may take only part of the bytes, so sent marks where the next write starts. Empty
// input succeeds at once.
bool PseudoTerminal::write(const std::string& bytes, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::write(state_->master, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    // EAGAIN means the terminal's buffer is full and EINTR that a signal came; both go on to the
    // deadline check and the poll.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    pollfd fd{state_->master, POLLOUT, 0};
    (void)::poll(&fd, 1, msLeft(deadline));
  }
  return true;
}

std::string PseudoTerminal::read(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string got;
  char buffer[65536];
  while (got.size() < count && Clock::now() < deadline) {
    pollfd fd{state_->master, POLLIN, 0};
    // A timeout or an interrupted poll returns to the loop condition, which decides whether time
    // is left.
    if (::poll(&fd, 1, msLeft(deadline)) <= 0) continue;
    // Asks for no more than is missing: with count 10 and 4 bytes read, at most 6. Further bytes
    // stay for the next read.
    const ssize_t n = ::read(state_->master, buffer, std::min(sizeof buffer, count - got.size()));
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

std::string PseudoTerminal::readUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string got;
  char buffer[4096];
  while (Clock::now() < deadline) {
    pollfd fd{state_->master, POLLIN, 0};
    // Waits for the shorter of the two: with quiet at 50 ms and 20 ms left, 20 ms.
    const int waitMs = std::min(static_cast<int>(quiet.count()), msLeft(deadline));
    // The quiet period also applies before the first byte, so a line silent that long gives an
    // empty string.
    if (::poll(&fd, 1, waitMs) <= 0) break;
    const ssize_t n = ::read(state_->master, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

LineSettingsSeen PseudoTerminal::settings() const {
  LineSettingsSeen seen;
  termios t{};
  // On failure, as after closeFarEnd(), the defaults come back, with parity '?'.
  if (::tcgetattr(state_->master, &t) != 0) return seen;
  seen.inputBaud = baudOf(::cfgetispeed(&t));
  seen.outputBaud = baudOf(::cfgetospeed(&t));
  // Frames of 5 or 6 data bits are reported as 0.
  seen.dataBits = (t.c_cflag & CSIZE) == CS7 ? 7 : (t.c_cflag & CSIZE) == CS8 ? 8 : 0;
  // PARODD has meaning only while PARENB is set, so PARENB is tested first.
  seen.parity = (t.c_cflag & PARENB) == 0 ? 'N' : (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
  seen.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
  seen.rtsCts = (t.c_cflag & CRTSCTS) != 0;
  // True only when flow control is on in both directions; IXON alone gives false.
  seen.xonXoff = (t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF);
  const bool noLocal = (t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN)) == 0;
  const bool noTranslation = (t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP)) == 0 && (t.c_oflag & OPOST) == 0;
  seen.raw = noLocal && noTranslation;
  return seen;
}

void PseudoTerminal::closeFarEnd() {
  if (state_->master >= 0) ::close(state_->master);
  if (state_->slave >= 0) ::close(state_->slave);
  state_->master = -1;
  state_->slave = -1;
}

}  // namespace jtest
