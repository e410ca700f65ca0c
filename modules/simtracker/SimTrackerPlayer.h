// SimTrackerPlayer: the simulated tracker as a device, apart from where its bytes go. It takes
// command bytes ('C' continuous output on, 'c' off, 'P' one record per active station; others
// ignored) and makes every reply and paces continuous output, handing each reply to a send
// function as chunks. Either step() is called when it asks to be (JSimTrackerObj, on the host
// thread's timers, sending into a graph) or run() loops on a thread of its own (jsimtracker,
// writing to a pseudo-terminal or a serial line).
//
// Settings
//   stations  active stations, 1 to 4
//   rate      update cycles per second in continuous mode, one record per station each;
//             0 shares the device's 120 records per second among the stations
//   chunk     bytes per chunk; 0 cuts varying sizes (1 to 94) drawn from the seed. Each reply
//             (a cycle's records) is cut on its own, its last chunk may be shorter
//   seed      fixes the stations' motion and the varying chunk sizes
// Out-of-range values are clamped. A new seed starts the motion again from its beginning.
//
// Pacing. Continuous output sends one cycle per period from the moment it is turned on; a cycle
// that comes late (a busy caller) is sent at once and the schedule goes on from then, with no
// burst to catch up. Polls are answered as soon as step() or run() sees them.
//
// Threads. step() and run() are called on one thread at a time (never both); every other call
// may come from any thread. stop() is never lost: a run() that starts after it returns at once,
// until resume(). Polls waiting beyond 64 are dropped, so a flood of 'P' stays bounded.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "SimTrackerRecords.h"

namespace simtracker {

class Player {
 public:
  struct Settings {
    int stations = 1;
    int rate = 0;
    int chunk = 0;
    int seed = 1;
  };
  struct Setting {
    const char* name;
    int min, max, fallback;
  };
  static constexpr int defaultRecordsPerSecond = 120;
  static constexpr int maxRate = 10000;
  static constexpr int maxChunk = 4096;
  static constexpr int maxPendingPolls = 64;
  // stations, rate, chunk, seed: their names, ranges and defaults.
  static const Setting settingTable[4];

  using Clock = std::chrono::steady_clock;
  // One reply's chunks in order. They view the player's own reply buffer, so they stay valid
  // only for the send call that is given them: the next reply overwrites them.
  using Chunks = std::span<const std::string_view>;
  using Send = std::function<void(Chunks chunks)>;

  Player();
  explicit Player(const Settings& settings);
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  Settings settings() const;
  // Sets one setting by its name, clamped; false for an unknown name.
  bool set(const std::string& name, int value);

  // Takes command bytes; true when they ask for output (a poll or continuous output on).
  bool take(const char* bytes, int size);
  bool continuous() const;

  // Sends the answers to the polls waiting and, in continuous mode, the cycle due by `now`.
  // Returns when to be called next: the next cycle's time, or nothing when only a command can
  // make more output (continuous off, or stopped).
  std::optional<Clock::time_point> step(Clock::time_point now, const Send& send);
  // Makes and sends replies until stop(), waiting in between.
  void run(const Send& send);
  // Ends run() and stops continuous output; pending polls are dropped.
  void stop();
  // Lets run() work again after a stop().
  void resume();

  static constexpr int maxReplyLength = maxStations * recordLength;

 private:
  // The bytes of one update cycle, formatted into reply_ and cut into chunks_; advances the
  // cycle count. Needs mutex_, and is called only by the thread that steps.
  Chunks nextReplyLocked();
  double cyclesPerSecond() const;  // needs mutex_

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  Settings settings_;          // guarded by mutex_
  Motion motion_;              // guarded by mutex_
  std::mt19937 chunkSizes_;    // guarded by mutex_
  std::uint64_t cycle_ = 0;    // guarded by mutex_
  bool continuous_ = false;    // guarded by mutex_
  bool restartPacing_ = false; // guarded by mutex_
  Clock::time_point due_;      // guarded by mutex_: the next cycle's time in continuous mode
  int pendingPolls_ = 0;       // guarded by mutex_
  bool stopping_ = false;      // guarded by mutex_
  // The reply being sent. Written and read only by the thread that steps (one at a time), also
  // while mutex_ is released for the send, so the lock does not guard them. Sized for the
  // longest reply cut into 1-byte chunks, so a cycle makes no allocation.
  std::array<char, maxReplyLength> reply_{};
  std::array<std::string_view, maxReplyLength> chunks_{};
};

}  // namespace simtracker
