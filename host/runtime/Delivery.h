// Delivery: one piece of work for the host thread, a delivery of `value` on `link` or a posted
// `call`. The item owns a count of its link, so the link stays valid for as long as the item
// waits or runs, however the graph changes meanwhile; one whose link has left the graph is
// dropped.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "GraphLink.h"
#include "LinkDelivery.h"

namespace jhost {

struct Delivery {
  Delivery() = default;
  Delivery(const std::shared_ptr<GraphLink>& link, JLinkPayload&& value) : link(link), value(std::move(value)) {}

  std::shared_ptr<GraphLink> link;  // null for a posted call
  JLinkPayload value;
  std::unique_ptr<std::function<void()>> call;

  // Bytes this item counts against the byte bound: its block payload's.
  std::size_t bytes() const { return value.bytes ? static_cast<std::size_t>(value.bytes->size) : 0; }
  // A delivery on a link that has left the graph.
  bool stale() const { return link && link->removed.load(); }
};

}  // namespace jhost
