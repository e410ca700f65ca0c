// SpinningReceiver: the far end of both roads, on loopback. One thread polls its sockets with no
// timeout in a busy loop, so that a datagram or data message is stamped as soon as the kernel has
// it, without the receiver's own wake-up in the figure:
//   - a UDP socket that takes OSC messages and raw record texts (Pd's datagrams);
//   - a TCP listener that speaks the socket client's protocol as far as a peer must: it writes
//     the channel count (1) on accept, reads data messages and acknowledges each at once;
//   - optionally, a client of a live view's event stream that reads and drops what it pushes
//     (a page kept open).
// Each record is stamped the first time it arrives by each way (udp, tcp), in arrival().
//
// Threads: construct, start, stop and read the figures on one thread; stop joins the spinning
// thread, so what it stamped is visible afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace linelatency {

enum class Way { udp = 0, tcp = 1 };

class SpinningReceiver {
 public:
  // Room for `records` record numbers on each of `lines` lines.
  SpinningReceiver(int lines, long records);
  ~SpinningReceiver();
  SpinningReceiver(const SpinningReceiver&) = delete;
  SpinningReceiver& operator=(const SpinningReceiver&) = delete;

  int udpPort() const { return udpPort_; }
  int tcpPort() const { return tcpPort_; }
  // Before start: keeps a GET of `path` on 127.0.0.1:`port` open and drains it.
  bool openPage(int port, const std::string& path);
  // After stop: the page's answer began "HTTP/1.1 200" (the stream was served, not refused), and
  // the bytes it brought, head included.
  bool pageServed() const { return pageHead_.rfind("HTTP/1.1 200", 0) == 0; }
  long pageBytes() const { return pageBytes_; }

  void start();
  void stop();

  // Steady-clock nanoseconds of the first arrival of record `number` of `line` by `way`; 0 when
  // it never came. After stop.
  std::int64_t arrival(Way way, int line, long number) const {
    return stamps_[static_cast<int>(way)][static_cast<std::size_t>(line) * static_cast<std::size_t>(records_) +
                                          static_cast<std::size_t>(number)];
  }
  // Arrivals of records counted so far by `way`, from any thread (for the start-up check).
  long arrivals(Way way) const { return arrived_[static_cast<int>(way)].load(std::memory_order_relaxed); }
  // The same for the records of `line` alone.
  long arrivals(Way way, int line) const {
    return lineArrived_[static_cast<int>(way)][static_cast<std::size_t>(line)].load(std::memory_order_relaxed);
  }
  // Data messages that could not be read as a record, and connections accepted.
  long strayMessages() const { return stray_; }
  int connections() const { return connections_.load(); }

 private:
  struct Connection {
    int fd = -1;
    std::vector<unsigned char> pending;
  };
  void spin();
  void stamp(Way way, int line, long number, std::int64_t now);
  void readTcp(Connection& connection, std::int64_t now);

  const int lines_;
  const long records_;
  std::vector<std::int64_t> stamps_[2];
  std::atomic<long> arrived_[2] = {0, 0};
  std::unique_ptr<std::atomic<long>[]> lineArrived_[2];  // per line
  long stray_ = 0;
  std::atomic<int> connections_{0};
  int udp_ = -1;
  int listener_ = -1;
  int page_ = -1;
  std::string pageHead_;  // the first bytes of the page's answer
  long pageBytes_ = 0;
  int udpPort_ = 0;
  int tcpPort_ = 0;
  std::vector<Connection> tcp_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace linelatency
