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

#include "platform/SystemPlatform.h"

// The lock's own state: who holds it how often, and who waits in which order. Each waiter draws
// a number; the lock goes to the longest waiting one, whatever thread asks last.
//
// A free lock that nobody waits for is taken with one exchange of `owner`, and let go with one
// store, without the mutex: the mutex guards only the line of waiters. Whoever lets the lock go
// looks at `waiting` after clearing `owner`, and a waiter counts itself in `waiting` before it
// tries `owner`, both in one total order (sequentially consistent): either the one letting go
// sees the waiter and wakes it (under the mutex, which the waiter holds until it sleeps), or the
// waiter finds the lock free.
//
// The bias. Most locks are only ever taken by one thread (a module's lock that its engine takes
// on the host thread), and for those even the exchange and the store cost more than the rest of
// a taking. So the first thread to take a lock has it biased to itself, when the system offers a
// process-wide barrier: that thread takes and lets go by counting its takings in `biasedDepth`
// with plain stores, and looks at `endingBias` after each. The first other thread that asks for
// the lock ends the bias for good, under the mutex: it raises `endingBias`, passes the
// process-wide barrier, and reads `biasedDepth`. The barrier stands in for the fence the biased
// thread never makes between its store and its look: either that look came before the barrier,
// and then the store is seen, or it comes after it, and then it sees `endingBias` and waits for
// the end (settleBiased). The ending thread turns the takings it read into plain ones (`owner`
// and `depth`), keeps their number in `depthAtEnd`, and from then on the lock works as above.
// A taking or letting go that was under way is redone the plain way when `depthAtEnd` shows it
// was not counted.
struct JLockState {
  std::atomic<std::thread::id> owner{};  // the holder; no thread while free
  int depth = 0;                         // the holder's takings; touched by the holder only
  std::atomic<int> waiting{0};           // the line's length
  std::mutex guard;
  std::condition_variable changed;  // the lock came free, or a waiter should look again
  std::uint64_t nextTicket = 0;     // guarded by guard
  std::deque<std::uint64_t> queue;  // guarded by guard: waiting tickets, oldest first

  enum BiasPhase : int { unclaimed, biased, ended };
  std::atomic<int> biasPhase{unclaimed};   // changed under guard only
  std::atomic<std::thread::id> biasedTo{};  // the biased thread, while biased; changed under guard
  std::atomic<int> biasedDepth{0};          // while biased: its takings, stored by it alone
  std::atomic<bool> endingBias{false};      // raised under guard, once, before the barrier
  int depthAtEnd = 0;                       // written under guard before biasPhase becomes ended

  // Only the holder itself can have stored its own id (or the thread that ended its bias, before
  // the holder saw the end), so no ordering is needed to see it.
  bool heldBy(std::thread::id self) const { return owner.load(std::memory_order_relaxed) == self; }
  // Takes the lock when it is free; true when it did. Only once there is no bias.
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

  // --- the bias ---

  // Whether `self` is the thread the lock is biased to, as far as it can tell: true may be an
  // end not yet seen, which the look at endingBias after its store then finds.
  bool biasedToThread(std::thread::id self) const { return biasedTo.load(std::memory_order_acquire) == self; }
  // The biased thread's count changed to `after`, and the bias has been seen ending: waits for
  // the end; true when the change was counted (nothing more to do), false when it must be made
  // the plain way.
  bool settleBiased(int after) {
    while (biasPhase.load(std::memory_order_acquire) != ended) std::this_thread::yield();
    return depthAtEnd == after;  // the count read at the end is the one before the change or `after`
  }
  // The biased thread takes the lock once more; false when the bias has ended (the caller takes
  // it the plain way).
  bool takeBiased() {
    const int before = biasedDepth.load(std::memory_order_relaxed);
    biasedDepth.store(before + 1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the store before the look
    if (!endingBias.load(std::memory_order_relaxed)) return true;
    return settleBiased(before + 1);
  }
  // The biased thread lets go of one taking; false when the bias has ended (the caller lets go
  // the plain way).
  bool releaseBiased() {
    const int before = biasedDepth.load(std::memory_order_relaxed);
    if (before == 0) {
      // Not held: nothing to let go, unless the bias is ending (then it is for the plain way).
      if (!endingBias.load(std::memory_order_relaxed)) return true;
      settleBiased(0);
      return false;
    }
    biasedDepth.store(before - 1, std::memory_order_release);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!endingBias.load(std::memory_order_relaxed)) return true;
    return settleBiased(before - 1);
  }
  // For a thread that is not the biased one, before it takes the lock the plain way: a fresh
  // lock becomes biased to `self` (true: taken), another thread's bias ends (false).
  bool claimOrEndBias(std::thread::id self) {
    if (biasPhase.load(std::memory_order_acquire) == ended) return false;
    std::lock_guard<std::mutex> lock(guard);
    const int phase = biasPhase.load(std::memory_order_relaxed);
    if (phase == unclaimed) {
      if (!jplatform::processWideBarrierAvailable()) {
        biasPhase.store(ended, std::memory_order_release);
        return false;
      }
      biasedTo.store(self, std::memory_order_relaxed);
      biasedDepth.store(1, std::memory_order_relaxed);
      biasPhase.store(biased, std::memory_order_release);
      return true;
    }
    if (phase == biased) {
      endingBias.store(true);
      jplatform::processWideBarrier();
      const int held = biasedDepth.load(std::memory_order_acquire);
      if (held > 0) {
        owner.store(biasedTo.load(std::memory_order_relaxed));
        depth = held;
      }
      depthAtEnd = held;
      biasedTo.store(std::thread::id(), std::memory_order_release);
      biasPhase.store(ended, std::memory_order_release);
    }
    return false;
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// Takes the lock once more when this thread has it: biased to it, or held already. Inline: it is
// the whole of a taking on the common path.
[[gnu::always_inline]] inline bool takeAgain(JLockState& state, std::thread::id self) {
  if (state.biasedToThread(self) && state.takeBiased()) return true;
  if (!state.heldBy(self)) return false;
  ++state.depth;
  return true;
}

// Takes the lock when this thread may without standing in line: it has it already, or the lock
// is fresh and becomes biased to it. Ends another thread's bias on the way (under the mutex,
// with a system call: never inside the handle's guard). Never waits.
bool takeOwn(JLockState& state, std::thread::id self) { return takeAgain(state, self) || state.claimOrEndBias(self); }

// Takes the lock when this thread holds it already, or when it is free and nobody waits: true
// when it did. Never waits.
bool takeWithoutWait(JLockState& state) {
  const auto self = std::this_thread::get_id();
  if (takeOwn(state, self)) return true;
  return state.waiting.load() == 0 && state.takeIfFree(self);
}

// takeWithoutWait for the handle's guard: false, without taking, where the bias must first be
// claimed or ended.
bool takeQuickly(JLockState& state) {
  const auto self = std::this_thread::get_id();
  if (takeAgain(state, self)) return true;
  if (state.biasPhase.load(std::memory_order_acquire) != JLockState::ended) return false;
  return state.waiting.load() == 0 && state.takeIfFree(self);
}

// Waits in line until the lock is this thread's, `giveUp` answers true or `deadline` passes.
bool waitForTurn(JLockState& state, const std::function<bool()>* giveUp, std::optional<Clock::time_point> deadline) {
  const auto self = std::this_thread::get_id();
  if (takeOwn(state, self)) return true;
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

JCriticalSection::JCriticalSection()
    : JReference(std::make_shared<JLockState>()), first_(heldReferentOnReplacingThread().get()) {}

// The copy is not yet seen by any other thread: its own pointer is read as it stands.
JCriticalSection::JCriticalSection(const JCriticalSection& other)
    : JObject(other), JReference(other), first_(heldReferentOnReplacingThread().get()) {}

JCriticalSection& JCriticalSection::operator=(const JCriticalSection& other) {
  if (this == &other || sharesReferentWith(other)) return *this;
  JObject::operator=(other);
  {
    // Assignments are rare: one at a time in the whole program, so that the first state is kept
    // once, before any replacement could let it go.
    static std::mutex assigning;
    std::lock_guard<std::mutex> lock(assigning);
    if (!assigned_.load(std::memory_order_relaxed)) {
      firstKept_ = referent();
      assigned_.store(true, std::memory_order_release);
    }
  }
  JReference::operator=(other);
  return *this;
}

JCriticalSection::~JCriticalSection() = default;

std::shared_ptr<JLockState> JCriticalSection::stateForWait() const {
  if (!assigned_.load(std::memory_order_acquire)) return std::shared_ptr<JLockState>(std::shared_ptr<JLockState>(), first_);
  return referent();
}

// A lock that is free (or this thread's) is taken, and every lock let go, on the state it was
// made with as long as the handle was never assigned (withState), and otherwise through the
// handle's guard (peek), without a count on the state either way: a count is two more locked
// instructions, and the handle or its guard keeps the state alive meanwhile. Only a wait on an
// assigned handle takes a count, since it must not hold the handle's guard meanwhile.
void JCriticalSection::lock() {
  if (withState(takeQuickly)) return;
  waitForTurn(*stateForWait(), nullptr, std::nullopt);
}

void JCriticalSection::unlock() {
  withState([](JLockState& state) {
    const auto self = std::this_thread::get_id();
    if (state.biasedToThread(self) && state.releaseBiased()) return;
    if (!state.heldBy(self)) return;  // not ours: nothing to release
    if (--state.depth == 0) state.release();
  });
}

bool JCriticalSection::tryLock(int ms) {
  if (ms > 0) return waitForTurn(*stateForWait(), nullptr, Clock::now() + std::chrono::milliseconds(ms));
  return withState(takeQuickly) || takeWithoutWait(*stateForWait());
}

bool JCriticalSection::lockUnless(const std::function<bool()>& giveUp) {
  return waitForTurn(*stateForWait(), &giveUp, std::nullopt);
}

void JCriticalSection::wakeWaiters() {
  withState([](JLockState& state) {
    // Taken and let go, so that a waiter between asking its condition and sleeping cannot miss it.
    { std::lock_guard<std::mutex> guard(state.guard); }
    state.changed.notify_all();
  });
}

const char* JCriticalSection::className() const { return "JCriticalSection"; }

JObject* JCriticalSection::clone() const { return new JCriticalSection(*this); }
