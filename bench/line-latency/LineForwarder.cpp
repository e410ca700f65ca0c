// line_forwarder: the bare program the line-latency bench measures the host against. It does the
// OS work of the road and nothing else: one thread, one blocking poll, the serial line read as
// soon as it is readable, each 45-byte record decoded and sent at once as one UDP datagram (the
// OSC message the OSC module would send) and/or one data message on a TCP connection (the frame
// the socket client would write, with the peer's acknowledgements read from the same poll).
// With "epoll" it waits in epoll_wait on the same descriptors instead, as the host thread waits:
// what the kind of wait alone costs a record.
//
//   line_forwarder DEVICE [udp PORT] [tcp PORT] [epoll]
//
// Runs until it is killed. Failures are one line on stderr and status 1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "line_forwarder: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// A "Sxxx.xx" field as the tracker module decodes it: spaces, a sign, digits, the point dropped.
std::int32_t field(const char* p) {
  int i = 0;
  while (i < 7 && p[i] == ' ') ++i;
  bool negative = false;
  if (i < 7 && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
  std::int32_t value = 0;
  for (; i < 7; ++i) {
    if (p[i] == '.') continue;
    if (p[i] < '0' || p[i] > '9') break;
    value = value * 10 + (p[i] - '0');
  }
  return negative ? -value : value;
}

void putBigEndian(unsigned char* at, std::uint32_t v) {
  at[0] = static_cast<unsigned char>(v >> 24);
  at[1] = static_cast<unsigned char>(v >> 16);
  at[2] = static_cast<unsigned char>(v >> 8);
  at[3] = static_cast<unsigned char>(v);
}

// "/tracker/<n>" ",ffffff" and six floats: the figures in the device's units.
std::size_t oscMessage(int sensor, const std::int32_t values[6], unsigned char* out) {
  std::memset(out, 0, 40);
  std::snprintf(reinterpret_cast<char*>(out), 16, "/tracker/%d", sensor + 1);
  std::memcpy(out + 12, ",ffffff", 8);
  for (int i = 0; i < 6; ++i) {
    const float f = static_cast<float>(values[i]) / 100.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putBigEndian(out + 20 + 4 * i, bits);
  }
  return 44;
}

// Waits until the line or the TCP connection is readable: in poll, or in epoll_wait on a set
// made once. Sets `lineReady` and `tcpReady`.
class Wait {
 public:
  Wait(int line, int tcp, bool epoll) : line_(line), tcp_(tcp) {
    if (!epoll) return;
    set_ = epoll_create1(EPOLL_CLOEXEC);
    if (set_ < 0) fail("epoll_create1");
    for (int fd : {line, tcp}) {
      if (fd < 0) continue;
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      if (epoll_ctl(set_, EPOLL_CTL_ADD, fd, &event) != 0) fail("epoll_ctl");
    }
  }
  void next(bool* lineReady, bool* tcpReady) {
    constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
    *lineReady = *tcpReady = false;
    if (set_ >= 0) {
      epoll_event events[2];
      const int got = epoll_wait(set_, events, 2, -1);
      if (got < 0 && errno != EINTR) fail("epoll_wait");
      for (int i = 0; i < got; ++i) {
        if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) == 0) continue;
        (events[i].data.fd == line_ ? *lineReady : *tcpReady) = true;
      }
      return;
    }
    pollfd watched[2] = {{line_, POLLIN, 0}, {tcp_, POLLIN, 0}};
    if (poll(watched, tcp_ >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) return;
      fail("poll");
    }
    *lineReady = (watched[0].revents & kReadable) != 0;
    *tcpReady = tcp_ >= 0 && (watched[1].revents & kReadable) != 0;
  }

 private:
  int line_;
  int tcp_;
  int set_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const char* usage = "usage: line_forwarder DEVICE [udp PORT] [tcp PORT] [epoll]\n";
  if (argc < 4) {
    std::fprintf(stderr, "%s", usage);
    return 2;
  }
  int udpPort = 0;
  int tcpPort = 0;
  bool epoll = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "epoll") == 0) {
      epoll = true;
    } else if (i + 1 < argc && std::strcmp(argv[i], "udp") == 0) {
      udpPort = std::atoi(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "tcp") == 0) {
      tcpPort = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "%s", usage);
      return 2;
    }
  }
  const int line = open(argv[1], O_RDWR | O_NOCTTY);
  if (line < 0) fail(argv[1]);
  termios settings{};
  if (tcgetattr(line, &settings) != 0) fail("tcgetattr");
  cfmakeraw(&settings);
  if (tcsetattr(line, TCSANOW, &settings) != 0) fail("tcsetattr");

  int udp = -1;
  sockaddr_in udpTo = loopback(udpPort);
  if (udpPort != 0 && (udp = socket(AF_INET, SOCK_DGRAM, 0)) < 0) fail("udp socket");
  // Connected, as the OSC module's socket is: the route is looked up once, not per datagram.
  if (udp >= 0 && connect(udp, reinterpret_cast<const sockaddr*>(&udpTo), sizeof udpTo) != 0) fail("udp connect");
  int tcp = -1;
  if (tcpPort != 0) {
    tcp = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = loopback(tcpPort);
    if (tcp < 0 || connect(tcp, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) fail("tcp connect");
    const int one = 1;
    setsockopt(tcp, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

  char assembled[256];
  std::size_t length = 0;
  unsigned sequence = 0;
  Wait wait(line, tcp, epoll);
  for (;;) {
    bool lineReady = false;
    bool tcpReady = false;
    wait.next(&lineReady, &tcpReady);
    if (tcpReady) {
      char acknowledgements[4096];  // the peer's count byte and acknowledgements: read and dropped
      if (read(tcp, acknowledgements, sizeof acknowledgements) <= 0) fail("tcp peer closed");
    }
    if (!lineReady) continue;
    char chunk[4096];
    const ssize_t got = read(line, chunk, sizeof chunk);
    if (got <= 0) fail("line");
    for (ssize_t i = 0; i < got; ++i) {
      if (length < sizeof assembled) assembled[length++] = chunk[i];
      if (chunk[i] != '\n') continue;
      if (length == 47) {
        const int sensor = assembled[1] >= '1' && assembled[1] <= '4' ? assembled[1] - '1' : 0;
        std::int32_t values[6];
        for (int f = 0; f < 6; ++f) values[f] = field(assembled + 3 + 7 * f);
        if (udp >= 0) {
          unsigned char message[44];
          const std::size_t size = oscMessage(sensor, values, message);
          send(udp, message, size, 0);
        }
        if (tcp >= 0) {
          // [length 30 LE][sequence][channel 1] and the 28-byte block: sensor and six integers.
          unsigned char frame[32] = {30, 0, static_cast<unsigned char>(sequence % 128 + 1), 1};
          const std::int32_t block[7] = {sensor, values[0], values[1], values[2], values[3], values[4], values[5]};
          std::memcpy(frame + 4, block, sizeof block);
          if (write(tcp, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) fail("tcp write");
          ++sequence;
        }
      }
      length = 0;
    }
  }
}
