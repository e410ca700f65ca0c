// DeliveryRing: deliveries first in, first out, in one ring of slots. It grows by doubling and
// never shrinks, so a steady flood reuses the same slots with no allocation per item, and the
// position of an item is a mask of a running count rather than a division. Not locked: its
// owner guards it (DeliveryQueue: the lock for what other threads queue, the host thread alone
// for the batch being run).
//
// A slot may move when the ring grows, so no one holds a reference to an item across a push:
// the runner moves its item out before it runs it (DeliveryQueue::runNext).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "Delivery.h"

namespace jhost {

class DeliveryRing {
 public:
  DeliveryRing() = default;
  ~DeliveryRing() {
    clear();
    std::allocator<Delivery>().deallocate(slots_, capacity_);
  }
  DeliveryRing(const DeliveryRing&) = delete;
  DeliveryRing& operator=(const DeliveryRing&) = delete;

  bool empty() const { return head_ == tail_; }
  std::size_t size() const { return tail_ - head_; }

  // The first item; the ring must not be empty.
  Delivery& front() { return slots_[head_ & mask_]; }
  // The last item; the ring must not be empty.
  Delivery& back() { return slots_[(tail_ - 1) & mask_]; }
  // Ends the first item; the ring must not be empty.
  void popFront() {
    front().~Delivery();
    ++head_;
  }
  // Appends an item built from `args`.
  template <class... Args>
  void emplaceBack(Args&&... args) {
    if (size() == capacity_) grow();
    ::new (static_cast<void*>(&slots_[tail_ & mask_])) Delivery(std::forward<Args>(args)...);
    ++tail_;
  }
  void swap(DeliveryRing& other) noexcept {
    std::swap(slots_, other.slots_);
    std::swap(capacity_, other.capacity_);
    std::swap(mask_, other.mask_);
    std::swap(head_, other.head_);
    std::swap(tail_, other.tail_);
  }
  // Takes out the items for which `drop(item)` holds, handing each to `out(Delivery&&)`; the
  // others keep their order.
  template <class Drop, class Out>
  void removeIf(Drop drop, Out out) {
    std::size_t kept = head_;
    for (std::size_t at = head_; at != tail_; ++at) {
      Delivery& item = slots_[at & mask_];
      if (drop(item)) {
        out(std::move(item));
      } else {
        if (kept != at) slots_[kept & mask_] = std::move(item);
        ++kept;
      }
    }
    while (tail_ != kept) slots_[--tail_ & mask_].~Delivery();
  }
  void clear() {
    while (!empty()) popFront();
  }

 private:
  // Doubles the slots, the items moved to the start of the new ones in their order.
  void grow() {
    const std::size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
    Delivery* slots = std::allocator<Delivery>().allocate(capacity);
    std::size_t to = 0;
    for (std::size_t at = head_; at != tail_; ++at, ++to) {
      Delivery& item = slots_[at & mask_];
      ::new (static_cast<void*>(&slots[to])) Delivery(std::move(item));
      item.~Delivery();
    }
    std::allocator<Delivery>().deallocate(slots_, capacity_);
    slots_ = slots;
    capacity_ = capacity;
    mask_ = capacity - 1;
    head_ = 0;
    tail_ = to;
  }

  Delivery* slots_ = nullptr;  // capacity_ slots; those from head_ to tail_ (masked) hold items
  std::size_t capacity_ = 0;   // 0 or a power of two
  std::size_t mask_ = 0;
  std::size_t head_ = 0;  // counts of items taken and put, which wrap with size_t
  std::size_t tail_ = 0;
};

}  // namespace jhost
