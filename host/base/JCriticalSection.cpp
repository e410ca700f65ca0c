#include "JCriticalSection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// The lock's own state: who holds it how often, and who waits in which order. Each waiter draws
// a number; the lock goes to the longest waiting one, whatever thread asks last.
//
// A free lock that nobody waits for is taken with one exchange of `owner`, and let go with one
// store, without the mutex: the mutex guards only the line of waiters. Whoever lets the lock go
// looks at `waiting` after clearing `owner`, and a waiter counts itself in `waiting` before it
// tries `owner`, both in one total order (sequentially consistent): either the one letting go
// sees the waiter and wakes it (under the mutex, which the waiter holds until it sleeps), or the
// waiter finds the lock free.
struct JLockState {
  std::atomic<std::thread::id> owner{};  // the holder; no thread while free
  int depth = 0;                         // the holder's takings; touched by the holder only
  std::atomic<int> waiting{0};           // the line's length
  std::mutex guard;
  std::condition_variable changed;  // the lock came free, or a waiter should look again
  std::uint64_t nextTicket = 0;     // guarded by guard
  std::deque<std::uint64_t> queue;  // guarded by guard: waiting tickets, oldest first

  // Only the holder itself can have stored its own id, so no ordering is needed to see it.
  bool heldBy(std::thread::id self) const { return owner.load(std::memory_order_relaxed) == self; }
  // Takes the lock when it is free; true when it did.
  bool takeIfFree(std::thread::id self) {
    std::thread::id none;
    if (!owner.compare_exchange_strong(none, self)) return false;
    depth = 1;
    return true;
  }
  // The holder lets go of its last taking.
  void release() {
    depth = 0;
    owner.store(std::thread::id());
    if (waiting.load() > 0) {
      std::lock_guard<std::mutex> lock(guard);
      changed.notify_all();
    }
  }
  // guard held: `ticket` has its turn when it is first in line and the lock is free.
  bool takeTurn(std::uint64_t ticket, std::thread::id self) {
    if (queue.front() != ticket || !takeIfFree(self)) return false;
    queue.pop_front();
    waiting.fetch_sub(1);
    return true;
  }
  // guard held.
  void leaveQueue(std::uint64_t ticket) {
    queue.erase(std::find(queue.begin(), queue.end(), ticket));
    waiting.fetch_sub(1);
    // The next in line may have become the first.
    changed.notify_all();
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// Takes the lock when this thread holds it already, or when it is free and nobody waits: true
// when it did. Never waits.
bool takeWithoutWait(JLockState& state) {
  const auto self = std::this_thread::get_id();
  if (state.heldBy(self)) {
    ++state.depth;
    return true;
  }
  return state.waiting.load() == 0 && state.takeIfFree(self);
}

// Waits in line until the lock is this thread's, `giveUp` answers true or `deadline` passes.
bool waitForTurn(JLockState& state, const std::function<bool()>* giveUp, std::optional<Clock::time_point> deadline) {
  const auto self = std::this_thread::get_id();
  if (state.heldBy(self)) {
    ++state.depth;
    return true;
  }
  std::unique_lock<std::mutex> guard(state.guard);
  if (state.queue.empty() && state.takeIfFree(self)) return true;  // free, and no one waits before us
  const std::uint64_t ticket = state.nextTicket++;
  state.queue.push_back(ticket);
  state.waiting.fetch_add(1);
  for (;;) {
    if (state.takeTurn(ticket, self)) return true;
    if (giveUp != nullptr && (*giveUp)()) break;
    if (!deadline) {
      state.changed.wait(guard);
    } else if (state.changed.wait_until(guard, *deadline) == std::cv_status::timeout) {
      if (state.takeTurn(ticket, self)) return true;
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
// guard keeps the state alive meanwhile. Only a wait takes a count, since it must not hold the
// handle's guard meanwhile.
void JCriticalSection::lock() {
  if (peek(takeWithoutWait)) return;
  waitForTurn(*referent(), nullptr, std::nullopt);
}

void JCriticalSection::unlock() {
  peek([](JLockState& state) {
    if (!state.heldBy(std::this_thread::get_id())) return;  // not ours: nothing to release
    if (--state.depth == 0) state.release();
  });
}

bool JCriticalSection::tryLock(int ms) {
  if (ms > 0) return waitForTurn(*referent(), nullptr, Clock::now() + std::chrono::milliseconds(ms));
  return peek(takeWithoutWait);
}

bool JCriticalSection::lockUnless(const std::function<bool()>& giveUp) {
  return waitForTurn(*referent(), &giveUp, std::nullopt);
}

void JCriticalSection::wakeWaiters() {
  peek([](JLockState& state) {
    // Taken and let go, so that a waiter between asking its condition and sleeping cannot miss it.
    { std::lock_guard<std::mutex> guard(state.guard); }
    state.changed.notify_all();
  });
}

const char* JCriticalSection::className() const { return "JCriticalSection"; }

JObject* JCriticalSection::clone() const { return new JCriticalSection(*this); }
