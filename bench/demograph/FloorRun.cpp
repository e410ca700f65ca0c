#include "FloorRun.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace jhost;

namespace jhost {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStations = 4;
constexpr int kCyclesPerSecond = 30;  // 120 records/s in all
constexpr int kValues = 6;

// Repeats partial writes until all bytes are out. On a socket, MSG_NOSIGNAL turns a lost peer into
// a false return instead of a SIGPIPE that would end the process.
bool writeAll(int fd, const std::string& bytes, bool socket) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = socket ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                             : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void putInt32(std::string& out, std::int32_t value) {
  // Shifting the unsigned value gives little-endian bytes whatever the sign: -2 goes out as fe ff
  // ff ff.
  const auto u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xff);
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (unsigned char b : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// The connection's state shared by the two threads.
struct Shared {
  std::mutex mutex;
  std::condition_variable handedOver;
  std::vector<std::string> echoes;  // guarded by mutex
  bool readerEnded = false;         // guarded by mutex
};

// Takes the peer's whole messages and acknowledgements out of `pending`: acknowledgements
// `[sequence][0]`, messages `[sequence][channel][payload][0]`, a typed payload's raw bytes after
// its zero. Appends the acknowledgements owed to `acks` and each message's payload to `echoes`;
// what is not yet whole stays in `pending`.
void takeMessages(std::string& pending, std::string& acks, std::vector<std::string>& echoes) {
  // `at` moves only past whole messages, so a break leaves a partial one to be parsed again from
  // its start when more bytes have come.
  std::size_t at = 0;
  for (;;) {
    const std::size_t zero = pending.find('\0', at);
    if (zero == std::string::npos) break;
    if (zero - at == 1) {  // an acknowledgement of one of ours
      at = zero + 1;
      continue;
    }
    if (zero - at < 2) {  // nothing before the zero: no message
      at = zero + 1;
      continue;
    }
    const char sequence = pending[at];
    std::string payload = pending.substr(at + 2, zero - at - 2);
    std::size_t end = zero + 1;
    // An empty payload is fine here: payload[0] of an empty string is the zero character, so it
    // counts as untyped.
    const auto first = static_cast<unsigned char>(payload[0]);
    if (first != 0 && first < 0x20) {  // typed: the count in decimal, then that many raw bytes
      const std::size_t count = std::strtoul(payload.c_str() + 1, nullptr, 10);
      // The raw bytes may contain zeros, so they are taken by count, not by searching. With a
      // count of 28, nothing is consumed or acknowledged until 28 bytes follow the zero.
      if (pending.size() < end + count) break;
      payload += '\0';
      payload.append(pending, end, count);
      end += count;
    }
    acks += sequence;
    acks += '\0';
    echoes.push_back(std::move(payload));
    at = end;
  }
  pending.erase(0, at);
}

void readLoop(int socket, Shared& shared) {
  std::string pending;
  std::string acks;
  std::vector<std::string> echoes;
  char buffer[65536];
  for (;;) {
    pollfd p{socket, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    acks.clear();
    takeMessages(pending, acks, echoes);
    // Acknowledged before the hand-over, so the peer does not wait for the sending loop to wake.
    if (!acks.empty() && !writeAll(socket, acks, true)) break;
    if (echoes.empty()) continue;
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      // A list that is not empty already has a wake-up due, and the sending loop takes the whole
      // list at once, so only the first batch notifies.
      wake = shared.echoes.empty();
      for (std::string& echo : echoes) shared.echoes.push_back(std::move(echo));
    }
    echoes.clear();
    if (wake) shared.handedOver.notify_one();
  }
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    // Set under the mutex so that the sending loop cannot miss it between testing its condition
    // and going to sleep.
    shared.readerEnded = true;
  }
  shared.handedOver.notify_one();
}

// The cycle's four data messages as the socket client writes them: [length u16 LE][sequence]
// [channel 1][payload], the payload a station's number and six values as 32-bit integers. One
// string per message: the client writes each in a write of its own, as its block arrives.
std::vector<std::string> cycleMessages(int cycle, unsigned char& sequence, std::string& lines) {
  std::vector<std::string> messages;
  for (int station = 0; station < kStations; ++station) {
    std::string& bytes = messages.emplace_back();
    std::string payload;
    putInt32(payload, station);
    for (int v = 0; v < kValues; ++v) {
      const std::int32_t value = (cycle * 37 + station * 1000 + v * 4099) % 20000 - 10000;
      putInt32(payload, value);
      if (station == 0) lines += "decoded records int-" + std::to_string(v) + ' ' + std::to_string(value) + '\n';
    }
    const std::size_t length = payload.size() + 2;
    bytes += static_cast<char>(length & 0xff);
    bytes += static_cast<char>(length >> 8);
    bytes += static_cast<char>(sequence);
    bytes += '\x01';
    bytes += payload;
    sequence = static_cast<unsigned char>(sequence % 128 + 1);
  }
  return messages;
}

// One write per data message, as the client sends them (with no delay: TCP_NODELAY).
bool writeMessages(int socket, const std::vector<std::string>& messages) {
  for (const std::string& message : messages) {
    if (!writeAll(socket, message, true)) return false;
  }
  return true;
}

// The one-thread floor: the host thread itself waits in poll on the socket until the next
// cycle, reads the echoes and acknowledges them, so a cycle wakes one thread twice and hands
// nothing over; its lines go out in one write a cycle.
bool pollLoop(int socket, int seconds) {
  unsigned char sequence = 1;
  std::string lines;
  std::string pending;
  std::string acks;
  std::vector<std::string> echoes;
  char buffer[65536];
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / kCyclesPerSecond;
  auto nextCycle = start;
  int cycle = 0;
  for (;;) {
    auto now = Clock::now();
    if (now >= end) break;
    if (now >= nextCycle) {
      if (!writeMessages(socket, cycleMessages(cycle++, sequence, lines))) return false;
      if (!writeAll(1, lines, false)) return false;
      lines.clear();
      nextCycle += period;
      if (nextCycle < now) nextCycle = now + period;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min(nextCycle, end) - now);
    pollfd p{socket, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, wait.count())));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
    acks.clear();
    takeMessages(pending, acks, echoes);
    if (!acks.empty() && !writeAll(socket, acks, true)) return false;
    for (const std::string& echo : echoes) lines += "from peer echoes bytes-0 " + hex(echo) + '\n';
    echoes.clear();
  }
  if (!lines.empty()) writeAll(1, lines, false);
  return true;
}

}  // namespace

int runFloor(int port, int seconds, FloorKind kind) {
  const bool gatherEchoes = kind != FloorKind::twoWrites;
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket < 0 || ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "floor: cannot connect to port %d: %s\n", port, std::strerror(errno));
    return 1;
  }
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  char channels = 0;
  if (::recv(socket, &channels, 1, MSG_WAITALL) != 1) {
    std::fprintf(stderr, "floor: the peer sent no channel count\n");
    return 1;
  }

  if (kind == FloorKind::oneThread) {
    const bool ran = pollLoop(socket, seconds);
    if (!ran) std::fprintf(stderr, "floor: the connection broke: %s\n", std::strerror(errno));
    ::close(socket);
    return ran ? 0 : 1;
  }

  Shared shared;
  std::thread reader([&] { readLoop(socket, shared); });
  unsigned char sequence = 1;
  std::string lines;
  bool failed = false;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / kCyclesPerSecond;
  auto nextCycle = start;
  int cycle = 0;
  std::vector<std::string> echoes;
  std::unique_lock<std::mutex> lock(shared.mutex);
  while (!failed) {
    const auto wake = std::min(nextCycle, end);
    shared.handedOver.wait_until(lock, wake, [&] { return !shared.echoes.empty() || shared.readerEnded; });
    echoes.swap(shared.echoes);
    const bool readerEnded = shared.readerEnded;
    lock.unlock();
    for (const std::string& echo : echoes) lines += "from peer echoes bytes-0 " + hex(echo) + '\n';
    echoes.clear();
    const auto now = Clock::now();
    if (readerEnded || now >= end) break;
    if (now >= nextCycle) {
      if (!writeMessages(socket, cycleMessages(cycle++, sequence, lines))) failed = true;
      nextCycle += period;
      if (nextCycle < now) nextCycle = now + period;  // late cycles are not caught up
    } else if (gatherEchoes) {
      lock.lock();
      continue;  // the echo lines go out with the next cycle's
    }
    if (!lines.empty() && !writeAll(1, lines, false)) failed = true;
    lines.clear();
    lock.lock();
  }
  if (lock.owns_lock()) lock.unlock();
  if (!lines.empty()) writeAll(1, lines, false);
  ::shutdown(socket, SHUT_RDWR);
  reader.join();
  ::close(socket);
  if (failed) std::fprintf(stderr, "floor: a write failed: %s\n", std::strerror(errno));
  return failed ? 1 : 0;
}

}  // namespace jhost
