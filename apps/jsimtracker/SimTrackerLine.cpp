#include "SimTrackerLine.h"

#include <memory>

#include "JException.h"

namespace jhost {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

SimTrackerLine::SimTrackerLine(JSerialPort line, const simtracker::Player::Settings& settings, int baud)
    : line_(std::move(line)), player_(settings), baud_(baud) {}

SimTrackerLine::~SimTrackerLine() { stop(); }

void SimTrackerLine::start() {
  if (reader_.joinable()) return;
  lineFreeAt_ = Clock::now();
  reader_ = std::thread([this] { readCommands(); });
  player_thread_ = std::thread([this] { player_.run([this](const auto& chunks) { send(chunks); }); });
}

void SimTrackerLine::stop() {
  {
    // The lock is given up before the joins, since both threads may need it to finish. The flag is
    // set before the close, so markGone() ignores the errors the close causes.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  player_.stop();
  line_.close();  // ends a blocked read or write at once
  if (reader_.joinable()) reader_.join();
  if (player_thread_.joinable()) player_thread_.join();
}

std::string SimTrackerLine::goneReason() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return goneReason_;
}

void SimTrackerLine::markGone(const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  goneReason_ = reason;
  lineGone_ = true;
  wake_.notify_all();
}

void SimTrackerLine::readCommands() {
  char buffer[256];
  for (;;) {
    int got = 0;
    try {
      got = line_.read(buffer, sizeof buffer, -1);
    } catch (JException* e) {
      markGone(JException::adopt(e)->message());
      player_.stop();
      return;
    }
    commandBytes_ += static_cast<std::uint64_t>(got);
    player_.take(buffer, got);
  }
}

bool SimTrackerLine::waitForLine(Clock::time_point until) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Reaching the time with no stop gives true: the line is free.
  return !wake_.wait_until(lock, until, [&] { return stopping_; });
}

void SimTrackerLine::send(simtracker::Player::Chunks chunks) {
  for (std::string_view chunk : chunks) {
    // A chunk goes out once the line has carried the bytes before it.
    if (baud_ > 0 && !waitForLine(lineFreeAt_)) return;
    int sent = 0;
    try {
      sent = line_.write(chunk.data(), static_cast<int>(chunk.size()), writeTimeoutMs);
    } catch (JException* e) {
      markGone(JException::adopt(e)->message());
      return;
    }
    bytesSent_ += static_cast<std::uint64_t>(sent);
    bytesDropped_ += chunk.size() - static_cast<std::size_t>(sent);
    if (baud_ > 0) {
      const auto onTheLine = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(static_cast<double>(sent) * bitsPerByte / baud_));
      lineFreeAt_ = std::max(lineFreeAt_, Clock::now()) + onTheLine;
    }
  }
}

}  // namespace jhost
