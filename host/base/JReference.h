// JReference: the shared-handle mechanism behind every handle class of the object library.
//
// A handle refers to a referent held by std::shared_ptr. Copying or assigning a handle shares
// the referent; the referent lives until its last handle lets go (the count is atomic).
//
// Thread safety: a handle object itself may be replaced (assigned) on one thread while other
// threads copy it or call through it. Every access takes a snapshot of the referent pointer
// first, so a reader either sees the old referent or the new one, never a torn or freed one.
// The referent's own state is not made thread-safe by this; each handle class says what its
// operations promise.
//
// The bias. Most handles are only ever used by one thread (a module's fields on the host thread),
// and for those the guard's exchange is the dearest part of an access. So a handle that one
// thread has used kUsesBeforeBias times in a row, with no other thread in between, is biased to
// it when the system offers a process-wide barrier: that thread then marks itself `inside` with
// plain stores and looks at `bias_` again after marking. The first other thread to use the
// handle ends the bias for good, under the guard: it clears `bias_`, passes the process-wide
// barrier and waits until the biased thread is not inside. The barrier stands in for the fence
// the biased thread never makes between its mark and its look: either the mark came before the
// barrier and is seen, or the look comes after it and sees the bias gone. A handle that threads
// trade back and forth is never biased, so it never costs a barrier; one that is costs one, once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

namespace jreference {

// The calling thread's number for the handles' bias, given on its first guarded access, or
// kNoThreadNumber: handles are then never biased to it (the numbers ran out, or no system
// barrier to end a bias with).
constexpr std::uint32_t kNoThreadNumber = 0x7fffffff;
// Marks a handle's `bias_` as biased to the thread whose number it holds besides.
constexpr std::uint32_t kBiased = 0x80000000;
// Consecutive guarded uses by one thread after which a handle is biased to it.
constexpr std::uint8_t kUsesBeforeBias = 16;

// Gives the calling thread its number and returns it.
std::uint32_t giveThreadNumber();
// The system offers the barrier that ends a bias.
bool biasAvailable();
// Ends a bias: a barrier on every thread of the process (see above).
void passBiasBarrier();
// How many handles have had their bias ended since the process began.
std::uint64_t biasesEnded();
// Counts one more ended bias.
void countBiasEnded();

#if defined(_WIN32)
inline std::uint32_t currentThreadNumber() { return kNoThreadNumber; }
#else
// Defined in JReference.cpp; in the static TLS block, as the runtime's own thread-locals are.
#if defined(__ELF__) && defined(__GNUC__)
__attribute__((tls_model("initial-exec")))
#endif
extern constinit thread_local std::uint32_t threadNumber;
inline std::uint32_t currentThreadNumber() {
  const std::uint32_t number = threadNumber;
  return number != 0 ? number : giveThreadNumber();
}
#endif

}  // namespace jreference

template <class Referent>
class JReference {
 public:
  using ReferentPtr = std::shared_ptr<Referent>;

  explicit JReference(ReferentPtr referent) : ref_(std::move(referent)) {}
  JReference(const JReference& other) : ref_(other.referent()) {}
  JReference& operator=(const JReference& other) {
    if (this != &other) replaceReferent(other.referent());
    return *this;
  }
  ~JReference() = default;

  // A snapshot of the referent: valid for as long as the caller keeps it.
  ReferentPtr referent() const {
    Guard guard(*this);
    return ref_;
  }

  // The handle's own pointer, read without the guard, for the one thread that ever replaces this
  // handle: its own read cannot overlap its own replacing, and the guarded reads of other threads
  // meanwhile are reads as well. Copy it for a snapshot, or lend it while that thread does not
  // replace the handle (no copy, no count). On any other thread, or for a handle several threads
  // replace, referent().
  const ReferentPtr& heldReferentOnReplacingThread() const { return ref_; }

  // Calls `read` with the referent, which the guard keeps alive meanwhile, and returns what it
  // returns: no count is taken. For short reads and writes of the referent's own fields that
  // call into no other handle (the guard is not re-entered; another thread replacing or copying
  // this handle waits meanwhile). The handle must hold a referent.
  template <class Read>
  decltype(auto) peek(Read&& read) const {
    Guard guard(*this);
    return read(*ref_);
  }
  // As peek, with the count of handles sharing the referent (1: this handle alone).
  template <class Read>
  decltype(auto) peekCounted(Read&& read) const {
    Guard guard(*this);
    return read(*ref_, ref_.use_count());
  }

  // Replaces the referent of this handle only; other handles keep the old one.
  void replaceReferent(ReferentPtr referent) {
    {
      Guard guard(*this);
      ref_.swap(referent);
    }
    // The old referent is let go outside the guard: its destructor may take a while (a thread's
    // referent joins the thread) and must never run with the handle held.
  }

  // Takes the referent out of this handle, leaving it with none, without touching the count.
  // For a handle only its owner can reach (a local one), whose referent is to move elsewhere;
  // a handle left with no referent may only be destroyed or assigned to.
  ReferentPtr releaseReferent() {
    ReferentPtr taken;
    Guard guard(*this);
    taken.swap(ref_);
    return taken;
  }

  // Exchanges this handle's referent with `other`, a referent the caller holds outside any
  // handle, without touching either count: one guard.
  void exchangeReferent(ReferentPtr& other) {
    Guard guard(*this);
    ref_.swap(other);
  }

  // Exchanges the referents of two handles without touching either count. Both guards are
  // taken, in address order, so two swaps of one pair never wait on each other.
  void swapReferents(JReference& other) {
    if (this == &other) return;
    JReference& first = this < &other ? *this : other;
    JReference& second = this < &other ? other : *this;
    Guard firstGuard(first);
    Guard secondGuard(second);
    ref_.swap(other.ref_);
  }

  bool sharesReferentWith(const JReference& other) const {
    return referent() == other.referent();
  }

  long useCount() const { return referent().use_count(); }

 private:
  // A spin guard over the pointer: held only while a shared_ptr is copied or swapped, which is a
  // few instructions, so waiting threads spin briefly instead of sleeping. (The standard
  // library's atomic shared_ptr does the same, but the one we build with releases its lock
  // after a load without release ordering, which ThreadSanitizer rightly reports.) On a handle
  // biased to the calling thread it only marks that thread inside (see the top of this file).
  class Guard {
   public:
    [[gnu::always_inline]] explicit Guard(const JReference& handle) : handle_(handle) {
      const std::uint32_t biasedToMe = jreference::currentThreadNumber() | jreference::kBiased;
      if (handle.bias_.load(std::memory_order_relaxed) == biasedToMe) {
        handle.inside_.store(true, std::memory_order_relaxed);
        // The look must follow the mark in the program's order; the barrier of a thread ending
        // the bias orders them for the processor.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (handle.bias_.load(std::memory_order_relaxed) == biasedToMe) {
          biased_ = true;
          return;
        }
        handle.inside_.store(false, std::memory_order_release);
      }
      handle.takeBusy(biasedToMe & ~jreference::kBiased);
    }
    [[gnu::always_inline]] ~Guard() {
      if (biased_) {
        handle_.inside_.store(false, std::memory_order_release);
      } else {
        handle_.busy_.store(false, std::memory_order_release);
      }
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    const JReference& handle_;
    bool biased_ = false;
  };

  // Takes the guard's flag for thread `me`, ending a bias to another thread, or counting this
  // use toward a bias to `me` (a thread has a number only where a bias can be ended).
  [[gnu::noinline]] void takeBusy(std::uint32_t me) const {
    while (busy_.exchange(true, std::memory_order_acquire)) {
      while (busy_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    const std::uint32_t bias = bias_.load(std::memory_order_relaxed);
    if ((bias & jreference::kBiased) != 0) {
      endBias();
    } else if (!biasEnded_ && me != jreference::kNoThreadNumber) {
      if (bias != me) {
        bias_.store(me, std::memory_order_relaxed);
        usesInRow_ = 1;
      } else if (++usesInRow_ >= jreference::kUsesBeforeBias) {
        bias_.store(me | jreference::kBiased, std::memory_order_relaxed);
      }
    }
  }

  // busy_ held, the handle biased to another thread: ends the bias for good.
  [[gnu::noinline]] void endBias() const {
    bias_.store(0, std::memory_order_relaxed);
    biasEnded_ = true;
    jreference::passBiasBarrier();
    while (inside_.load(std::memory_order_acquire)) std::this_thread::yield();
    jreference::countBiasEnded();
  }

  mutable std::atomic<bool> busy_{false};
  // Stored by the biased thread alone, read by the one ending its bias.
  mutable std::atomic<bool> inside_{false};
  mutable std::uint8_t usesInRow_ = 0;  // guarded by busy_: the uses in a row by bias_'s thread
  mutable bool biasEnded_ = false;      // guarded by busy_: the handle is never biased again
  // The thread counting toward a bias, or with kBiased, the biased thread. Changed under busy_;
  // read without it.
  mutable std::atomic<std::uint32_t> bias_{0};
  ReferentPtr ref_;  // guarded by busy_, or by inside_ on the biased thread
};
