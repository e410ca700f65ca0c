// Serial lines on POSIX: termios for the settings, flock and TIOCEXCL for an exclusive open,
// poll on the tty and an eventfd for reads and writes that a wake-up ends.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "JException.h"
#include "SerialPlatform.h"
#include "SerialPosixSettings.h"

namespace jhost::platform {

namespace {

// Opens, configures and lists serial lines and moves bytes over them. An open call either returns
// a non-blocking descriptor or ends in one shared failure path, which closes what was opened and
// fills in the reason and the advice. Reads and writes then loop between the system call and a
// poll that watches the line and an optional eventfd, so that another thread can end the wait. One
// time limit covers all rounds of such a loop. Between calls the state lives in the descriptors
// and the terminal settings, not in variables here.
int fdOf(SerialHandle line) { return static_cast<int>(line); }

// B0 stands for a rate that is not in the table, so openSerial can refuse it before touching the
// device. It must not reach tcsetattr, where B0 means hang up. A rate of 250000, for instance,
// ends as EINVAL.
speed_t speedOf(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    default: return B0;
  }
}

}  // namespace

std::string serialAdvice(int error, const std::string& path) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "your user may not open " + path +
             ": add it to the 'dialout' group (sudo usermod -aG dialout $USER) and log in again";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "no device at " + path + ": check that the adapter is plugged in, and list the ports with 'jhost ports'";
    case EBUSY:
    case EWOULDBLOCK:
      return path + " is in use by another program: close it ('fuser " + path + "' names it)";
    case ENOTTY:
      return path + " is not a serial line: give the path of a tty device";
    case EINVAL:
      return path + " does not take these settings: try another rate or frame";
    default:
      return "check the device and the path " + path;
  }
}

namespace {

// The error arrives by value, so the errno a caller passes is saved before close can overwrite it.
// Returning kNoSerial lets each caller leave with a single return statement; a null failure just
// drops the explanation.
SerialHandle fail(SerialFailure* failure, int error, const std::string& path, int fd = -1) {
  if (fd >= 0) ::close(fd);
  if (failure != nullptr) {
    failure->error = error;
    // The text of EWOULDBLOCK would speak of a resource that is unavailable for now, which hides
    // that somebody else holds the line.
    failure->reason = error == EWOULDBLOCK ? "Device or resource busy" : std::strerror(error);
    failure->advice = serialAdvice(error, path);
  }
  return kNoSerial;
}

}  // namespace

// Clears each setting before choosing it, so that nothing of the line's earlier frame or flow
// control survives. Seven data bits, odd parity and two stop bits give CS7, PARENB, PARODD and
// CSTOPB. The speed is left to the caller.
void fillTermios(termios* t, const JSerialSettings& s) {
  cfmakeraw(t);
  // CSIZE is a mask of several bits and cfmakeraw has just set CS8; without clearing it, adding
  // CS7 would still leave eight data bits.
  t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  // CLOCAL ignores the carrier signal, so a device that never raises it still works; CREAD turns
  // the receiver on.
  t->c_cflag |= CLOCAL | CREAD | (s.dataBits == 7 ? CS7 : CS8);
  if (s.parity != JSerialSettings::Parity::none) t->c_cflag |= PARENB;
  if (s.parity == JSerialSettings::Parity::odd) t->c_cflag |= PARODD;
  if (s.stopBits == 2) t->c_cflag |= CSTOPB;
  t->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (s.flow == JSerialSettings::Flow::rtsCts) t->c_cflag |= CRTSCTS;
  if (s.flow == JSerialSettings::Flow::xonXoff) t->c_iflag |= IXON | IXOFF;
  // One byte is enough to satisfy a read and no terminal timer runs, because poll does all the
  // timing.
  t->c_cc[VMIN] = 1;
  t->c_cc[VTIME] = 0;
}

namespace {

// Polls the line for `events` together with the wake-up.
SerialStatus waitFor(int fd, SerialWake wake, short events, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // Fixed once at the start, so that a poll restarted after a signal does not get the full time
  // again.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int waitMs = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // The cast drops fractions: with 0.6 ms left this is 0, poll returns at once and the loop
      // goes round until the deadline has really passed. A timeout is therefore not reported
      // early.
      waitMs = left < 0 ? 0 : static_cast<int>(left);
    }
    pollfd fds[2] = {{fd, events, 0}, {static_cast<int>(wake), POLLIN, 0}};
    const int rc = ::poll(fds, wake != kNoSerialWake ? 2 : 1, waitMs);
    if (rc < 0) {
      if (errno == EINTR) continue;
      throw new JException("poll on a serial line", errno);
    }
    // Looked at before the line, so a wake-up wins over waiting data. Nothing here reads the
    // eventfd, so once signalled it also ends later waits that use it.
    if (wake != kNoSerialWake && fds[1].revents != 0) return SerialStatus::woken;
    // Ready, or a hang-up or error, which the next read or write reports.
    if (rc > 0) return SerialStatus::done;
    if (timeoutMs >= 0 && Clock::now() >= deadline) return SerialStatus::timedOut;
  }
}

// What is left of a read's or a write's time limit (negative: none), so that a line that keeps
// saying it is ready and then has nothing (EAGAIN) cannot stretch one call past its limit.
class TimeLeft {
 public:
  // The clock is read only for a wait of some time: a read on the host thread, which does not
  // wait, takes no clock call.
  explicit TimeLeft(int timeoutMs) : unlimited_(timeoutMs < 0), none_(timeoutMs == 0) {
    if (timeoutMs > 0) deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  }
  int ms() const {
    if (unlimited_) return -1;
    if (none_) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
  }

 private:
  bool unlimited_;
  bool none_;
  std::chrono::steady_clock::time_point deadline_{};
};

bool hasHardware(const std::string& ttyName) {
  // serial_core says "type" 0 for a port with no UART behind it, as most ttyS* are.
  std::ifstream type("/sys/class/tty/" + ttyName + "/type");
  int value = 0;
  // A type file that is absent or unreadable fails the extraction and counts as no hardware.
  return type >> value && value != 0;
}

// A folder that cannot be opened gives an empty list, not an error. The names are sorted because
// readdir promises no order.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool accessible(const std::string& path) { return ::access(path.c_str(), R_OK | W_OK) == 0; }

}  // namespace

SerialHandle openSerial(const std::string& path, const JSerialSettings& settings, SerialFailure* failure) {
  const speed_t speed = speedOf(settings.baud);
  if (speed == B0) return fail(failure, EINVAL, path);
  // O_NONBLOCK keeps the open from waiting for a carrier and gives the read and write loops their
  // EAGAIN. O_NOCTTY keeps the line from becoming the controlling terminal of the process.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(failure, errno, path);
  // The advisory lock holds for every user, root included; TIOCEXCL then keeps other opens out.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(failure, errno == EWOULDBLOCK ? EBUSY : errno, path, fd);
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return fail(failure, errno, path, fd);
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(failure, errno, path, fd);
  fillTermios(&t, settings);
  if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return fail(failure, EINVAL, path, fd);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return fail(failure, errno, path, fd);
  return fd;
}

// Exclusive mode belongs to the terminal, not to the descriptor, so it is lifted before the close.
void closeSerial(SerialHandle line) {
  if (line == kNoSerial) return;
  (void)::ioctl(fdOf(line), TIOCNXCL);
  ::close(fdOf(line));
}

ReadyHandle serialReadyHandle(SerialHandle line) { return line; }

// Returns the master side and hands out a slave descriptor that the caller must keep open and
// close later. While it is held, another program closing the slave does not make the master read
// EIO, which readSerial would report as gone. Both outputs are written only on success.
SerialHandle openPseudoTerminal(std::string* slavePath, SerialHandle* heldSlave, SerialFailure* failure) {
  const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(failure, errno, "/dev/ptmx");
  char name[PATH_MAX] = {};
  if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
    return fail(failure, errno, "/dev/ptmx", fd);
  }
  termios t{};
  if (::tcgetattr(fd, &t) == 0) {
    fillTermios(&t, JSerialSettings{});
    (void)::tcsetattr(fd, TCSANOW, &t);
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return fail(failure, errno, name, fd);
  *slavePath = name;
  *heldSlave = slave;
  return fd;
}

// Opens for reading only and takes no lock. A terminal is switched to raw mode but keeps the rate
// it already had; another kind of source, such as a named pipe, is left as it is.
SerialHandle openByteSource(const std::string& path, SerialFailure* failure) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(failure, errno, path);
  termios t{};
  if (::isatty(fd) && ::tcgetattr(fd, &t) == 0) {
    const speed_t in = ::cfgetispeed(&t);
    const speed_t out = ::cfgetospeed(&t);
    ::cfmakeraw(&t);
    (void)::cfsetispeed(&t, in);
    (void)::cfsetospeed(&t, out);
    (void)::tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

// The counter starts at 0, which poll sees as not readable. Failure throws, so the result is a
// real descriptor for closeSerialWake to release.
SerialWake makeSerialWake() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw new JException("cannot make a serial line wake-up descriptor", errno);
  return fd;
}

// Adding to the counter makes the descriptor readable, and further signals change nothing for the
// waiter.
void signalSerialWake(SerialWake wake) {
  if (wake == kNoSerialWake) return;
  const std::uint64_t one = 1;
  (void)!::write(static_cast<int>(wake), &one, sizeof one);
}

void closeSerialWake(SerialWake wake) {
  if (wake != kNoSerialWake) ::close(static_cast<int>(wake));
}

SerialResult readSerial(SerialHandle line, SerialWake wake, char* into, int capacity, int timeoutMs) {
  const TimeLeft left(timeoutMs);
  // With no time to wait the read comes first: the caller has waited already (the host thread's
  // watch found the line readable), and a poll before it would be one more call per chunk.
  bool readFirst = timeoutMs == 0;
  for (;;) {
    if (!readFirst) {
      const SerialStatus waited = waitFor(fdOf(line), wake, POLLIN, left.ms());
      if (waited != SerialStatus::done) return {waited, 0, 0};
    }
    readFirst = false;
    const ssize_t got = ::read(fdOf(line), into, static_cast<std::size_t>(capacity));
    if (got > 0) return {SerialStatus::done, static_cast<int>(got), 0};
    if (got == 0) return {SerialStatus::gone, 0, 0};
    if (errno == EINTR || errno == EAGAIN) continue;
    // EIO: the far end of a pseudo-terminal closed, or the adapter went away.
    return {SerialStatus::gone, 0, errno == EIO ? 0 : errno};
  }
}

// Tries to write before it waits, so a line with room costs no poll, and a wake-up is noticed only
// when the line is full. It may take part of the data: if 40 of 100 bytes go out, the caller
// continues at byte 40. The size must be above 0.
SerialResult writeSerial(SerialHandle line, SerialWake wake, const char* data, int size, int timeoutMs) {
  const TimeLeft left(timeoutMs);
  for (;;) {
    const ssize_t sent = ::write(fdOf(line), data, static_cast<std::size_t>(size));
    if (sent > 0) return {SerialStatus::done, static_cast<int>(sent), 0};
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN) return {SerialStatus::gone, 0, errno == EIO ? 0 : errno};
    const SerialStatus waited = waitFor(fdOf(line), wake, POLLOUT, left.ms());
    if (waited != SerialStatus::done) return {waited, 0, 0};
    // Ready or hung up: the next write says which. A line that stays full ends with the time.
  }
}

// Lists the by-id names first, as they stay with an adapter when its tty number changes, then adds
// the ttys that no such name covers.
std::vector<SerialPortInfo> listSerialPorts() {
  std::vector<SerialPortInfo> ports;
  std::vector<std::string> aliased;
  for (const std::string& name : entriesOf("/dev/serial/by-id")) {
    const std::string path = "/dev/serial/by-id/" + name;
    char* real = ::realpath(path.c_str(), nullptr);
    // A link that cannot be resolved is still listed, with an empty device.
    const std::string device = real != nullptr ? real : "";
    std::free(real);
    ports.push_back({path, device, accessible(path)});
    aliased.push_back(device);
  }
  for (const std::string& name : entriesOf("/dev")) {
    const bool usb = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
    const bool builtIn = name.rfind("ttyS", 0) == 0 && hasHardware(name);
    if (!usb && !builtIn) continue;
    const std::string path = "/dev/" + name;
    // If a by-id link led to /dev/ttyUSB0, that path is in the aliased list and is not listed a
    // second time.
    if (std::find(aliased.begin(), aliased.end(), path) != aliased.end()) continue;
    ports.push_back({path, "", accessible(path)});
  }
  return ports;
}

}  // namespace jhost::platform
