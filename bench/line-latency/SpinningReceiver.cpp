/*
 * Collects records over UDP and TCP on one spinning thread and notes when each first arrived. The
 * constructor binds both sockets, so the ports are known before start(). Each round of spin()
 * polls, reads the clock once, decodes datagrams itself and leaves TCP bytes to readTcp; both
 * paths end in stamp(). The arrival counters and the connection count are atomic and may be read
 * meanwhile, whereas the stamps, the stray count and the page figures are plain fields to read
 * after stop().
 */
#include "SpinningReceiver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "RecordCode.h"

namespace linelatency {

namespace {

// The same steady clock as the writer's, so an arrival minus a sent stamp is a latency.
std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// Binds to port 0, which lets the kernel choose a free port, and reads the choice back with
// getsockname. Failure ends the process, so callers get a valid descriptor.
int boundSocket(int type, int* port) {
  const int fd = socket(AF_INET, type | SOCK_NONBLOCK, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_STREAM && listen(fd, 16) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("line_latency_bench: receiver socket");
    std::exit(1);
  }
  *port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

SpinningReceiver::SpinningReceiver(int lines, long records) : lines_(lines), records_(records) {
  for (auto& stamps : stamps_) stamps.assign(static_cast<std::size_t>(lines) * static_cast<std::size_t>(records), 0);
  for (auto& counts : lineArrived_) {
    counts = std::make_unique<std::atomic<long>[]>(static_cast<std::size_t>(lines));
    for (int line = 0; line < lines; ++line) counts[static_cast<std::size_t>(line)].store(0);
  }
  udp_ = boundSocket(SOCK_DGRAM, &udpPort_);
  const int buffer = 4 << 20;  // a slow start of the spinning thread loses nothing
  setsockopt(udp_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  listener_ = boundSocket(SOCK_STREAM, &tcpPort_);
}

SpinningReceiver::~SpinningReceiver() {
  // The thread must be joined first, or it would still be polling descriptors that are being
  // closed.
  stop();
  for (Connection& c : tcp_) ::close(c.fd);
  if (page_ >= 0) ::close(page_);
  ::close(listener_);
  ::close(udp_);
}

bool SpinningReceiver::openPage(int port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in to = loopback(port);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAccept: text/event-stream\r\n\r\n";
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return false;
  }
  // Connecting and sending the request may block; from here on reads must not, because spin()
  // reads the page until nothing is left. True means only that the request went out: pageServed()
  // judges the answer.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  page_ = fd;
  return true;
}

void SpinningReceiver::start() {
  stop_ = false;
  thread_ = std::thread([this] { spin(); });
}

void SpinningReceiver::stop() {
  // Nothing to do when the thread is not running, so the destructor can follow an explicit stop().
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
}

void SpinningReceiver::stamp(Way way, int line, long number, std::int64_t now) {
  // A decoder that recognises nothing returns line -1, which lands here as a stray, as does a
  // number beyond the table. The number is used as it is, so `records` must leave room for warm-up
  // numbers too.
  if (line < 0 || line >= lines_ || number < 0 || number >= records_) {
    ++stray_;
    return;
  }
  std::int64_t& at = stamps_[static_cast<int>(way)][static_cast<std::size_t>(line) * static_cast<std::size_t>(records_) +
                                                     static_cast<std::size_t>(number)];
  // Zero means not yet arrived, so a repeat neither moves the first stamp nor raises the counts.
  if (at != 0) return;
  at = now;
  arrived_[static_cast<int>(way)].fetch_add(1, std::memory_order_relaxed);
  lineArrived_[static_cast<int>(way)][static_cast<std::size_t>(line)].fetch_add(1, std::memory_order_relaxed);
}

void SpinningReceiver::readTcp(Connection& c, std::int64_t now) {
  unsigned char buffer[65536];
  for (;;) {
    const ssize_t got = read(c.fd, buffer, sizeof buffer);
    if (got <= 0) break;
    c.pending.insert(c.pending.end(), buffer, buffer + got);
  }
  std::size_t at = 0;
  std::vector<unsigned char> acknowledgements;
  while (c.pending.size() - at >= 2) {
    // The length is little-endian and covers the sequence and channel bytes: a 28-byte block has
    // length 30 and takes 32 bytes of the stream.
    const unsigned length = c.pending[at] | static_cast<unsigned>(c.pending[at + 1]) << 8;
    if (length < 2) {  // no message of ours to acknowledge: the stream lost its framing
      ++stray_;
      c.pending.clear();
      return;
    }
    // An incomplete message stays in pending until a later read brings the rest.
    if (c.pending.size() - at < 2 + length) break;
    const unsigned char* message = c.pending.data() + at + 2;
    // An acknowledgement is the message's sequence byte followed by a zero byte.
    acknowledgements.push_back(message[0]);
    acknowledgements.push_back(0);
    const RecordId id = fromBlock(message + 2, length - 2);
    stamp(Way::tcp, id.line, id.number, now);
    at += 2 + length;
  }
  c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<long>(at));
  if (!acknowledgements.empty()) {
    const ssize_t written = write(c.fd, acknowledgements.data(), acknowledgements.size());
    (void)written;  // a peer that went away is seen by the next read
  }
}

void SpinningReceiver::spin() {
  std::vector<pollfd> watched;
  unsigned char datagram[65536];
  while (!stop_.load(std::memory_order_relaxed)) {
    watched.clear();
    watched.push_back({udp_, POLLIN, 0});
    watched.push_back({listener_, POLLIN, 0});
    if (page_ >= 0) watched.push_back({page_, POLLIN, 0});
    for (const Connection& c : tcp_) watched.push_back({c.fd, POLLIN, 0});
    if (poll(watched.data(), watched.size(), 0) <= 0) continue;
    // Taken before any reading, so the time spent decoding is not added to the arrivals.
    const std::int64_t now = nowNs();
    if (watched[0].revents & POLLIN) {
      for (;;) {
        const ssize_t got = recv(udp_, datagram, sizeof datagram, MSG_DONTWAIT);
        if (got <= 0) break;
        const auto size = static_cast<std::size_t>(got);
        // An OSC address starts with a slash, a record's text with the digit 0.
        const RecordId id = datagram[0] == '/' ? fromOsc(datagram, size) : fromText(datagram, size);
        stamp(Way::udp, id.line, id.number, now);
      }
    }
    if (watched[1].revents & POLLIN) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
      if (fd >= 0) {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const unsigned char channels = 1;
        const ssize_t written = write(fd, &channels, 1);
        (void)written;
        // The new connection is not in watched yet; it is polled from the next round on.
        tcp_.push_back({fd, {}});
        connections_.fetch_add(1);
      }
    }
    std::size_t first = 2;
    if (page_ >= 0) {
      if (watched[2].revents & (POLLIN | POLLHUP)) {
        for (ssize_t got; (got = read(page_, datagram, sizeof datagram)) > 0;) {
          // The answer may come in small pieces, so they are gathered until there are at least 16
          // bytes, enough for the 12 characters pageServed() compares.
          if (pageHead_.size() < 16) pageHead_.append(reinterpret_cast<const char*>(datagram), std::min<std::size_t>(16, static_cast<std::size_t>(got)));
          pageBytes_ += got;
        }
      }
      first = 3;
    }
    // Connections follow the fixed entries in the order of tcp_: with a page open, watched[4] is
    // tcp_[1].
    for (std::size_t i = first; i < watched.size(); ++i) {
      if (watched[i].revents & (POLLIN | POLLHUP | POLLERR)) readTcp(tcp_[i - first], now);
    }
  }
}

}  // namespace linelatency
