// JReference: the shared-handle mechanism behind every handle class of the object library.
//
// A handle refers to a referent held by std::shared_ptr. Copying or assigning a handle shares
// the referent; the referent lives until its last handle lets go (the count is atomic).
//
// Thread safety: a handle object itself may be replaced (assigned) on one thread while other
// threads copy it or call through it. Every access goes through the handle's guard, a one-byte
// spin lock held only while the pointer is copied, swapped or briefly read, so a reader sees the
// old referent or the new one, never a torn or freed one. The guard is an ordinary atomic flag
// taken with acquire and let go with release, which ThreadSanitizer follows. The referent's own
// state is not made thread-safe by this; each handle class says what its operations promise.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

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
    Guard guard(busy_);
    return ref_;
  }

  // Calls `read` with the referent, which the guard keeps alive meanwhile, and returns what it
  // returns: no count is taken. For short reads and writes of the referent's own fields that
  // call into no other handle (the guard is not re-entered; another thread replacing or copying
  // this handle waits meanwhile). The handle must hold a referent.
  template <class Read>
  decltype(auto) peek(Read&& read) const {
    Guard guard(busy_);
    return read(*ref_);
  }
  // As peek, with the count of handles sharing the referent (1: this handle alone).
  template <class Read>
  decltype(auto) peekCounted(Read&& read) const {
    Guard guard(busy_);
    return read(*ref_, ref_.use_count());
  }

  // Replaces the referent of this handle only; other handles keep the old one.
  void replaceReferent(ReferentPtr referent) {
    {
      Guard guard(busy_);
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
    Guard guard(busy_);
    taken.swap(ref_);
    return taken;
  }

  // Exchanges this handle's referent with `other`, a referent the caller holds outside any
  // handle, without touching either count: one guard.
  void exchangeReferent(ReferentPtr& other) {
    Guard guard(busy_);
    ref_.swap(other);
  }

  // Exchanges the referents of two handles without touching either count. Both guards are
  // taken, in address order, so two swaps of one pair never wait on each other.
  void swapReferents(JReference& other) {
    if (this == &other) return;
    JReference& first = this < &other ? *this : other;
    JReference& second = this < &other ? other : *this;
    Guard firstGuard(first.busy_);
    Guard secondGuard(second.busy_);
    ref_.swap(other.ref_);
  }

  bool sharesReferentWith(const JReference& other) const {
    return referent() == other.referent();
  }

  long useCount() const { return referent().use_count(); }

 private:
  // Held only while a shared_ptr is copied or swapped, a few instructions, so a waiting thread
  // spins (yielding) rather than sleeps. The standard library's atomic shared_ptr would do the
  // same, but the one we build with lets its lock go after a load without release ordering,
  // which ThreadSanitizer rightly reports.
  class Guard {
   public:
    explicit Guard(std::atomic<bool>& busy) : busy_(busy) {
      while (busy_.exchange(true, std::memory_order_acquire)) {
        while (busy_.load(std::memory_order_relaxed)) std::this_thread::yield();
      }
    }
    ~Guard() { busy_.store(false, std::memory_order_release); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    std::atomic<bool>& busy_;
  };

  mutable std::atomic<bool> busy_{false};
  ReferentPtr ref_;  // guarded by busy_
};
