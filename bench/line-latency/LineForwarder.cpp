// line_forwarder: the bare program the line-latency bench measures the host against. It does the
// OS work of the road and nothing else: one thread, one blocking poll, the serial line read as
// soon as it is readable, each 45-byte record decoded and sent at once as one UDP datagram (the
// OSC message the OSC module would send) and/or one data message on a TCP connection (the frame
// the socket client would write, with the peer's acknowledgements read from the same poll).
//
//   line_forwarder DEVICE [udp PORT] [tcp PORT]
//
// Runs until it is killed. Failures are one line on stderr and status 1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: line_forwarder DEVICE [udp PORT] [tcp PORT]\n");
    return 2;
  }
  int udpPort = 0;
  int tcpPort = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "udp") == 0) udpPort = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "tcp") == 0) tcpPort = std::atoi(argv[i + 1]);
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
  for (;;) {
    pollfd watched[2] = {{line, POLLIN, 0}, {tcp, POLLIN, 0}};
    if (poll(watched, tcp >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    if (tcp >= 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char acknowledgements[4096];  // the peer's count byte and acknowledgements: read and dropped
      if (read(tcp, acknowledgements, sizeof acknowledgements) <= 0) fail("tcp peer closed");
    }
    if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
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
          sendto(udp, message, size, 0, reinterpret_cast<const sockaddr*>(&udpTo), sizeof udpTo);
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
