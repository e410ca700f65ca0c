/*
 * Turns command bytes into tracker replies and times them. take() only records what was asked
 * (polls counted, continuous output on or off) under the mutex; step() later formats the replies,
 * sends them with the mutex released and returns the time of the next cycle. run() repeats step()
 * on its own thread and sleeps on wake_ in between. One cycle counter drives the motion for polls
 * and continuous output alike.
 */
#include "SimTrackerPlayer.h"

#include <algorithm>
#include <chrono>

namespace simtracker {

namespace {

using Clock = std::chrono::steady_clock;
// Two records, 94 bytes, so a varying chunk can lie inside one record or span the end of one.
constexpr int maxVaryingChunk = 2 * recordLength;

}  // namespace

// Columns are name, min, max, fallback. The lowest seed is written as a difference because
// 2147483648 does not fit an int.
const Player::Setting Player::settingTable[4] = {
    {"stations", 1, maxStations, 1},
    {"rate", 0, maxRate, 0},
    {"chunk", 0, maxChunk, 0},
    {"seed", -2147483647 - 1, 2147483647, 1},
};

Player::Player() : Player(Settings{}) {}

Player::Player(const Settings& settings)
    : settings_(settings),
      motion_(static_cast<std::uint32_t>(settings.seed)),
      chunkSizes_(static_cast<std::uint32_t>(settings.seed)) {}

Player::Settings Player::settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

bool Player::set(const std::string& name, int value) {
  for (const Setting& spec : settingTable) {
    if (name != spec.name) continue;
    value = std::clamp(value, spec.min, spec.max);
    std::lock_guard<std::mutex> lock(mutex_);
    if (name == "stations") settings_.stations = value;
    if (name == "rate") settings_.rate = value;
    if (name == "chunk") settings_.chunk = value;
    // Motion, chunk sizes and cycle count restart together, so the same seed gives the same output
    // again, even when the value did not change.
    if (name == "seed") {
      settings_.seed = value;
      motion_ = Motion(static_cast<std::uint32_t>(value));
      chunkSizes_.seed(static_cast<std::uint32_t>(value));
      cycle_ = 0;
    }
    return true;
  }
  return false;
}

bool Player::take(const char* bytes, int size) {
  bool wantsOutput = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < size; ++i) {
      switch (bytes[i]) {
        case 'C':
          // Only a change from off to on restarts the schedule; a repeated 'C' leaves the next
          // cycle's time alone.
          if (!continuous_) restartPacing_ = true;
          continuous_ = true;
          wantsOutput = true;
          break;
        case 'c':
          continuous_ = false;
          break;
        case 'P':
          pendingPolls_ = std::min(pendingPolls_ + 1, maxPendingPolls);
          wantsOutput = true;
          break;
        default:
          break;  // line ends and anything the device would not understand
      }
    }
  }
  wake_.notify_all();
  return wantsOutput;
}

bool Player::continuous() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return continuous_;
}

void Player::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    continuous_ = false;
    pendingPolls_ = 0;
  }
  wake_.notify_all();
}

void Player::resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = false;
}

// At rate 0, one station gets 120 cycles per second, three get 40 and four get 30. The divisor is
// never zero, as set() keeps stations at 1 or more.
double Player::cyclesPerSecond() const {
  if (settings_.rate > 0) return settings_.rate;
  return static_cast<double>(defaultRecordsPerSecond) / settings_.stations;
}

Player::Chunks Player::nextReplyLocked() {
  // Motion time counts replies, not the clock: with one station at the default rate, cycle 60 is
  // 0.5 s into the motion, and a poll moves it on by one cycle too.
  const double seconds = static_cast<double>(cycle_) / cyclesPerSecond();
  ++cycle_;
  const std::size_t length = static_cast<std::size_t>(settings_.stations) * recordLength;
  for (int station = 1; station <= settings_.stations; ++station) {
    writeRecord(reply_.data() + (station - 1) * recordLength, station, motion_.at(station, seconds));
  }
  // Each chunk is at least one byte, so a reply never has more chunks than chunks_ holds.
  std::size_t count = 0;
  // With chunk 10 and one station, the 47 bytes are cut into 10, 10, 10, 10 and 7.
  for (std::size_t at = 0; at < length;) {
    std::size_t size = settings_.chunk > 0 ? static_cast<std::size_t>(settings_.chunk)
                                           : 1 + chunkSizes_() % maxVaryingChunk;
    size = std::min(size, length - at);
    chunks_[count++] = std::string_view(reply_.data() + at, size);
    at += size;
  }
  return Chunks(chunks_.data(), count);
}

std::optional<Player::Clock::time_point> Player::step(Clock::time_point now, const Send& send) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (pendingPolls_ > 0 && !stopping_) {
    --pendingPolls_;
    const Chunks chunks = nextReplyLocked();
    // Released so that other threads can give commands during a slow send; the loop then looks at
    // stopping_ and the poll count afresh.
    lock.unlock();
    send(chunks);
    lock.lock();
  }
  if (stopping_ || !continuous_) return std::nullopt;
  if (restartPacing_) {
    restartPacing_ = false;
    due_ = now;
  }
  // A step made early for a poll ends here and leaves the cycle's time unchanged.
  if (now < due_) return due_;
  // At 120 cycles per second the period is about 8.3 ms. A cycle due at 100 ms and sent at 103
  // sets the next to 108.3, which keeps the rhythm; sent at 150, it sets the next to 150.
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / cyclesPerSecond()));
  // A late caller does not send a burst to catch up: the schedule goes on from now.
  due_ = std::max(due_ + period, now);
  const Chunks chunks = nextReplyLocked();
  lock.unlock();
  send(chunks);
  return due_;
}

void Player::run(const Send& send) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // step() locks the same mutex, which is not recursive, so holding it here would deadlock.
    lock.unlock();
    const std::optional<Clock::time_point> next = step(Clock::now(), send);
    lock.lock();
    // A command that came while step() sent (a poll, continuous output turned on again) is
    // seen by the wait's condition, so it is not slept through.
    const auto commanded = [&] { return stopping_ || pendingPolls_ > 0 || restartPacing_; };
    if (next) {
      // A 'c' alone does not end this wait; at the cycle's time step() finds output off and
      // returns no time.
      wake_.wait_until(lock, *next, commanded);
    } else {
      wake_.wait(lock, [&] { return commanded() || continuous_; });
    }
  }
}

}  // namespace simtracker
