#include "JCriticalSection.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// The lock's own state: who holds it how often, and who waits in which order. Each waiter draws
// a number; the lock goes to the longest waiting one, whatever thread asks last.
struct JLockState {
  std::mutex guard;
  std::condition_variable changed;  // the lock came free, or a waiter should look again
  std::thread::id owner;            // guarded by guard; no thread while free
  int depth = 0;                    // guarded by guard
  std::uint64_t nextTicket = 0;     // guarded by guard
  std::deque<std::uint64_t> queue;  // guarded by guard: waiting tickets, oldest first

  bool heldBy(std::thread::id self) const { return depth > 0 && owner == self; }
  bool turnOf(std::uint64_t ticket) const { return depth == 0 && queue.front() == ticket; }
  void take(std::thread::id self) {
    owner = self;
    depth = 1;
  }
  void leaveQueue(std::uint64_t ticket) {
    queue.erase(std::find(queue.begin(), queue.end(), ticket));
    // The next in line may have become the first.
    changed.notify_all();
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// Takes the lock when this thread holds it already, or when it is free and nobody waits: true
// when it did. Never waits beyond the state's own short-held guard.
bool takeIfFree(JLockState& state) {
  const auto self = std::this_thread::get_id();
  std::lock_guard<std::mutex> guard(state.guard);
  if (state.heldBy(self)) {
    ++state.depth;
    return true;
  }
  if (state.depth != 0 || !state.queue.empty()) return false;
  state.take(self);
  return true;
}

// Waits in line until the lock is this thread's, `giveUp` answers true or `deadline` passes.
bool waitForTurn(JLockState& state, const std::function<bool()>* giveUp, std::optional<Clock::time_point> deadline) {
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(state.guard);
  if (state.heldBy(self)) {
    ++state.depth;
    return true;
  }
  if (state.depth == 0 && state.queue.empty()) {  // free, and no one waits before us
    state.take(self);
    return true;
  }
  const std::uint64_t ticket = state.nextTicket++;
  state.queue.push_back(ticket);
  for (;;) {
    if (state.turnOf(ticket)) {
      state.queue.pop_front();
      state.take(self);
      return true;
    }
    if (giveUp != nullptr && (*giveUp)()) break;
    if (!deadline) {
      state.changed.wait(guard);
    } else if (state.changed.wait_until(guard, *deadline) == std::cv_status::timeout && !state.turnOf(ticket)) {
      break;
    }
  }
  state.leaveQueue(ticket);
  return false;
}

}  // namespace

JCriticalSection::JCriticalSection() : JReference(std::make_shared<JLockState>()) {}

JCriticalSection::~JCriticalSection() = default;

// A lock that is free (or this thread's) is taken, and every lock let go, through the handle's
// guard (peek) without a count on the state: a count is two more locked instructions, and the
// guard keeps the state alive for as long as the state's own guard is held. Only a wait takes
// a count, since it must not hold the handle's guard meanwhile.
void JCriticalSection::lock() {
  if (peek(takeIfFree)) return;
  waitForTurn(*referent(), nullptr, std::nullopt);
}

void JCriticalSection::unlock() {
  peek([](JLockState& state) {
    std::lock_guard<std::mutex> guard(state.guard);
    if (!state.heldBy(std::this_thread::get_id())) return;  // not ours: nothing to release
    if (--state.depth > 0) return;
    state.owner = std::thread::id();
    if (!state.queue.empty()) state.changed.notify_all();
  });
}

bool JCriticalSection::tryLock(int ms) {
  auto state = referent();
  if (ms > 0) return waitForTurn(*state, nullptr, Clock::now() + std::chrono::milliseconds(ms));
  const auto self = std::this_thread::get_id();
  std::lock_guard<std::mutex> guard(state->guard);
  if (state->heldBy(self)) {
    ++state->depth;
    return true;
  }
  if (state->depth > 0 || !state->queue.empty()) return false;
  state->take(self);
  return true;
}

bool JCriticalSection::lockUnless(const std::function<bool()>& giveUp) {
  return waitForTurn(*referent(), &giveUp, std::nullopt);
}

void JCriticalSection::wakeWaiters() {
  auto state = referent();
  // Taken and let go, so that a waiter between asking its condition and sleeping cannot miss it.
  { std::lock_guard<std::mutex> guard(state->guard); }
  state->changed.notify_all();
}

const char* JCriticalSection::className() const { return "JCriticalSection"; }

JObject* JCriticalSection::clone() const { return new JCriticalSection(*this); }
