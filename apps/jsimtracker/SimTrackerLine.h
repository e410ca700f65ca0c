// SimTrackerLine: the simulated tracker (simtracker::Player) playing a device on a serial line
// or on the master side of a pseudo-terminal. Commands read from the line go to the player; its
// replies are written to the line at the pace of the line's baud rate, ten bits a byte (start,
// eight data bits, stop), so that 120 records/s of 47 bytes load a 115,200-baud line as a real
// tracker does, and a slower line holds the records back as it would.
//
// Threads. start() runs a reader thread and a player thread; stop() (any thread, also from a
// stop request) ends both at once and waits for them; the destructor stops. Replies the line does
// not take within a second (nobody reads the far end) are dropped and counted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <string_view>

#include "JSerialPort.h"
#include "SimTrackerPlayer.h"

namespace jhost {

class SimTrackerLine {
 public:
  static constexpr int bitsPerByte = 10;
  static constexpr int writeTimeoutMs = 1000;

  // `line` is open; `baud` paces the writes (0: no pacing).
  SimTrackerLine(JSerialPort line, const simtracker::Player::Settings& settings, int baud);
  ~SimTrackerLine();
  SimTrackerLine(const SimTrackerLine&) = delete;
  SimTrackerLine& operator=(const SimTrackerLine&) = delete;

  void start();
  void stop();

  // Counters, any thread.
  std::uint64_t commandBytes() const { return commandBytes_.load(); }
  std::uint64_t bytesSent() const { return bytesSent_.load(); }
  std::uint64_t bytesDropped() const { return bytesDropped_.load(); }
  // The line went away under a read or write (a real device unplugged); the text says why.
  bool lineGone() const { return lineGone_.load(); }
  std::string goneReason() const;

 private:
  void readCommands();
  void send(simtracker::Player::Chunks chunks);
  // Waits until the line has carried what was written before; false when stopped meanwhile.
  bool waitForLine(std::chrono::steady_clock::time_point until);
  void markGone(const std::string& reason);

  JSerialPort line_;
  simtracker::Player player_;
  const int baud_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;     // guarded by mutex_
  std::string goneReason_;    // guarded by mutex_
  std::chrono::steady_clock::time_point lineFreeAt_;  // player thread only

  std::atomic<std::uint64_t> commandBytes_{0};
  std::atomic<std::uint64_t> bytesSent_{0};
  std::atomic<std::uint64_t> bytesDropped_{0};
  std::atomic<bool> lineGone_{false};

  std::thread reader_;
  std::thread player_thread_;
};

}  // namespace jhost
