// A stand-in for a socket client module in tests: a loopback TCP client written with the host's
// sockets that writes raw bytes and records every byte it receives, on a reader thread of its
// own, so a test waits for bytes with a deadline instead of blocking in a read.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JObject.h"
#include "JSocket.h"
#include "JSocketInputStream.h"
#include "JSocketOutputStream.h"
#include "JThread.h"

class RawClient : public JObject {
 public:
  // Connects to 127.0.0.1:port; connected() tells whether it worked. A client made with
  // `readsBack` false never reads, like a module whose worker is stuck.
  explicit RawClient(int port, bool readsBack = true);
  ~RawClient() override;
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // Writes the bytes as they are; false when the write failed.
  bool write(const std::string& bytes);
  // Waits until at least `count` bytes have arrived in all; false on time-out.
  bool waitForBytes(std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Waits until the peer has closed the connection.
  bool waitForClose(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Everything received so far.
  std::string received() const;
  // The same bytes as each read returned them, in order.
  std::vector<std::string> reads() const;
  void close();

  void run() override;  // the reader thread

 private:
  JSocket socket_;
  JSocketInputStream input_;
  JSocketOutputStream output_;
  JThread reader_;
  bool connected_ = false;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  std::vector<std::string> reads_;
  bool closed_ = false;
};

// One thing the peer wrote after its channel count: an acknowledgement or a message.
struct PeerFrame {
  bool ack = false;
  int sequence = 0;
  int channel = 0;
  std::string delivered;  // what a module would deliver: text and zero, or typed header and bytes
};
// Splits the peer's bytes (after the channel count) as a module reads them; stops at the first
// incomplete frame.
std::vector<PeerFrame> splitPeerStream(const std::string& bytes);

// Bytes written as hex pairs, for readable failure messages.
std::string hex(const std::string& bytes);
