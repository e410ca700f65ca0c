// The receiving end for Pure Data's [netsend -b] in bench/pd/netsend_compare.py: one loopback
// connection, read as fast as it comes, bytes counted from the first to the last.
//
// The socket client module's figures come from a peer written in C++ that reads whatever has come
// (jnetpeer's core). A receiver slower than its sender lets the sender's writes pile up in the
// kernel, so the sender seldom pays for waking it; Pure Data measured against a receiver in Python
// gets that advantage. This program reads the way the module's peer does, so that the two senders
// are measured against the same kind of reader.
//
//   netsend_receiver EXPECTED_BYTES
// Prints the port it listens on (127.0.0.1, a free port) on its first line, then, once EXPECTED
// bytes have come or the sender closed: "<bytes> <reads> <seconds from first to last byte>".
// Gives up after 30 s without a connection or a byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int GIVE_UP_MS = 30000;

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, GIVE_UP_MS) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long long expected = argc == 2 ? std::strtoll(argv[1], &end, 10) : -1;
  if (argc != 2 || *end != '\0' || expected < 0) {
    std::fprintf(stderr, "usage: netsend_receiver EXPECTED_BYTES\n");
    return 2;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::perror("netsend_receiver: listen");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  if (!readable(listener)) {
    std::fprintf(stderr, "netsend_receiver: no connection came within 30 s\n");
    return 1;
  }
  const int connection = ::accept(listener, nullptr, nullptr);
  if (connection < 0) {
    std::perror("netsend_receiver: accept");
    return 1;
  }
  std::vector<char> buffer(1 << 20);
  long long received = 0;
  long reads = 0;
  Clock::time_point first{}, last{};
  while (received < expected && readable(connection)) {
    const ssize_t got = ::read(connection, buffer.data(), buffer.size());
    if (got <= 0) break;
    last = Clock::now();
    if (received == 0) first = last;
    received += got;
    ++reads;
  }
  std::printf("%lld %ld %.9f\n", received, reads, std::chrono::duration<double>(last - first).count());
  ::close(connection);
  ::close(listener);
  return 0;
}
