#include "JCriticalSection.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// The lock's own state, all of it under `mutex`: who holds it how often, and who waits in which
// order. Each waiter draws a ticket and stands in `line`; a free lock goes to the first ticket in
// line, so a thread that asks while others wait takes its place behind them.
struct JLockState {
  std::mutex mutex;
  std::condition_variable changed;  // the lock came free, the line moved, or waiters should ask again
  std::thread::id holder;           // no thread while free
  int depth = 0;                    // the holder's takings
  std::uint64_t nextTicket = 0;
  std::deque<std::uint64_t> line;  // waiting tickets, oldest first

  bool free() const { return holder == std::thread::id(); }
  void take(std::thread::id self) {
    holder = self;
    depth = 1;
  }
  // Takes the lock when `self` holds it already, or when it is free and nobody waits.
  bool takeWithoutWaiting(std::thread::id self) {
    if (holder == self) {
      ++depth;
      return true;
    }
    if (!free() || !line.empty()) return false;
    take(self);
    return true;
  }
  // `ticket` has its turn when it is first in line and the lock is free.
  bool takeTurn(std::uint64_t ticket, std::thread::id self) {
    if (line.front() != ticket || !free()) return false;
    line.pop_front();
    take(self);
    return true;
  }
  void leaveLine(std::uint64_t ticket) {
    line.erase(std::find(line.begin(), line.end(), ticket));
    changed.notify_all();  // the next in line may now be first, with the lock free
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// Takes the lock for this thread, waiting in line until it is this thread's turn, `giveUp` (when
// given) answers true or `deadline` (when given) passes: true when taken.
bool waitForTurn(JLockState& state, const std::function<bool()>* giveUp, std::optional<Clock::time_point> deadline) {
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> hold(state.mutex);
  if (state.takeWithoutWaiting(self)) return true;
  const std::uint64_t ticket = state.nextTicket++;
  state.line.push_back(ticket);
  for (;;) {
    if (state.takeTurn(ticket, self)) return true;
    if (giveUp != nullptr && (*giveUp)()) break;
    if (!deadline) {
      state.changed.wait(hold);
    } else if (state.changed.wait_until(hold, *deadline) == std::cv_status::timeout) {
      if (state.takeTurn(ticket, self)) return true;
      break;
    }
  }
  state.leaveLine(ticket);
  return false;
}

}  // namespace

JCriticalSection::JCriticalSection() : JReference(std::make_shared<JLockState>()) {}

JCriticalSection::~JCriticalSection() = default;

// Each call works on a counted snapshot of the lock the handle names at that moment, so an
// assignment meanwhile cannot free the state under a waiter.
void JCriticalSection::lock() { waitForTurn(*referent(), nullptr, std::nullopt); }

void JCriticalSection::unlock() {
  const auto state = referent();
  std::lock_guard<std::mutex> hold(state->mutex);
  const bool heldByCaller = state->holder == std::this_thread::get_id();
  assert(heldByCaller &&
         "JCriticalSection::unlock: this thread does not hold the lock; let go only of a taking "
         "of its own, through JLockGuard or the handle it locked");
  if (!heldByCaller) return;
  if (--state->depth > 0) return;
  state->holder = std::thread::id();
  if (!state->line.empty()) state->changed.notify_all();
}

bool JCriticalSection::tryLock(int ms) {
  const auto state = referent();
  if (ms > 0) return waitForTurn(*state, nullptr, Clock::now() + std::chrono::milliseconds(ms));
  std::lock_guard<std::mutex> hold(state->mutex);
  return state->takeWithoutWaiting(std::this_thread::get_id());
}

bool JCriticalSection::lockUnless(const std::function<bool()>& giveUp) {
  return waitForTurn(*referent(), &giveUp, std::nullopt);
}

void JCriticalSection::wakeWaiters() {
  const auto state = referent();
  // Taken and let go, so that a waiter between asking its condition and sleeping cannot miss it.
  { std::lock_guard<std::mutex> hold(state->mutex); }
  state->changed.notify_all();
}

const char* JCriticalSection::className() const { return "JCriticalSection"; }

JObject* JCriticalSection::clone() const { return new JCriticalSection(*this); }
