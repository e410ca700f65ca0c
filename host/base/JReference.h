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
#pragma once

#include <atomic>
#include <memory>
#include <utility>

template <class Referent>
class JReference {
 public:
  using ReferentPtr = std::shared_ptr<Referent>;

  explicit JReference(ReferentPtr referent) : ref_(std::move(referent)) {}
  JReference(const JReference& other) : ref_(other.referent()) {}
  JReference& operator=(const JReference& other) {
    if (this != &other) ref_.store(other.referent(), std::memory_order_release);
    return *this;
  }
  ~JReference() = default;

  // A snapshot of the referent: valid for as long as the caller keeps it.
  ReferentPtr referent() const { return ref_.load(std::memory_order_acquire); }

  // Replaces the referent of this handle only; other handles keep the old one.
  void replaceReferent(ReferentPtr referent) {
    ref_.store(std::move(referent), std::memory_order_release);
  }

  bool sharesReferentWith(const JReference& other) const {
    return referent() == other.referent();
  }

  long useCount() const { return referent().use_count(); }

 private:
  std::atomic<std::shared_ptr<Referent>> ref_;
};
