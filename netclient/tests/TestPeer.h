// TestPeer: the far end of a socket client under test, listening on 127.0.0.1.
//
// It accepts any number of connections, one after the other or at once. On each it first sends
// its greeting (by default the one channel-count byte), records every byte it receives, and
// sends whatever the test scripts. It can acknowledge every data message by itself, stop
// reading, or flap: drop each connection soon after it was made.
//
// Every wait has a deadline; the destructor closes everything and joins its threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "JServerSocket.h"
#include "JSocket.h"

namespace jtest::net {

using std::chrono::milliseconds;

// One data message of the module as the peer parses it.
struct DataMessage {
  int sequence = 0;
  int channel = 0;
  std::string payload;
};

// Splits the module's stream into data messages and acknowledgements, given that the peer
// numbered every message of its own 1 (so "1, 0" is always an acknowledgement). Returns the data
// messages; `acknowledgements` counts the rest; `rest` keeps an incomplete tail.
std::vector<DataMessage> parseModuleStream(const std::string& bytes, int* acknowledgements,
                                           std::string* rest = nullptr);

// A peer message as the module reads it: sequence, channel, payload, terminating zero.
std::string peerMessage(int sequence, int channel, const std::string& payload);

class TestPeer {
 public:
  struct Options {
    // Sent first on every connection; std::nullopt sends nothing.
    std::optional<std::string> greeting = std::string(1, '\x01');
    // Acknowledge every data message the module sends ("1, 0"-numbered peers only).
    bool acknowledge = false;
    // Read nothing: the module's writes fill the socket buffers.
    bool stopReading = false;
    // Drop each connection after a random short while (or at once, before the greeting).
    bool flap = false;
    // Close each connection at once, before the greeting, as a forwarder whose backend is down.
    bool closeAtOnce = false;
    // After the greeting, send a string longer than the module takes (no zero byte in it).
    bool overlong = false;
    // Read at most this many bytes at a time, waiting `readInterval` between reads, until
    // drain() is called (0: read as fast as the module writes).
    std::size_t readStep = 0;
    milliseconds readInterval{0};
    // Stop reading once this many bytes have arrived on a connection, until drain() is called.
    std::size_t pauseAfter = SIZE_MAX;
  };

  TestPeer();
  explicit TestPeer(Options options);
  ~TestPeer();
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  int port() const { return port_; }
  int connectionCount() const;
  // Connections currently open (not yet ended by either side).
  int openConnectionCount() const;
  bool waitForConnections(int count, milliseconds timeout = milliseconds(5000)) const;
  // Bytes received on connection `index` (default: the latest).
  std::string received(int index = -1) const;
  // The same bytes as each read of the peer took them, in order.
  std::vector<std::string> reads(int index = -1) const;
  bool waitForBytes(std::size_t count, milliseconds timeout = milliseconds(5000), int index = -1) const;
  // True once connection `index` has been ended (by the module or by the peer).
  bool waitForEnd(int index, milliseconds timeout = milliseconds(5000)) const;
  // Sends on the latest connection; false when there is none or the write failed.
  bool send(const std::string& bytes);
  // Closes the latest connection.
  void drop();
  // From now on every connection reads at full speed again (ends readStep and pauseAfter).
  void drain();
  // While set, every new connection is closed at once, before the greeting: the peer is away.
  void setRefusing(bool refusing) { refusing_ = refusing; }

 private:
  struct Connection;
  void acceptLoop();
  void readLoop(const std::shared_ptr<Connection>& connection, unsigned seed);
  std::shared_ptr<Connection> connection(int index) const;

  Options options_;
  JServerSocket server_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> draining_{false};
  std::atomic<bool> refusing_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> readers_;
  std::thread acceptor_;
};

}  // namespace jtest::net
