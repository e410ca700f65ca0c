#include <gtest/gtest.h>

#include <vector>

#include "DeliveryRing.h"

using namespace jhost;

namespace {

Delivery numbered(int number) {
  JLinkPayload value;
  value.integer = number;
  return Delivery(nullptr, std::move(value));
}

std::vector<int> drain(DeliveryRing& ring) {
  std::vector<int> numbers;
  while (!ring.empty()) {
    numbers.push_back(ring.front().value.integer);
    ring.popFront();
  }
  return numbers;
}

// The ring's start moves on as items are taken, so it grows and removes while its items wrap
// round the end of the slots: the order must survive both.
TEST(DeliveryRingTest, KeepsTheOrderWhenItGrowsOrRemovesWhileItsItemsWrapRound) {
  DeliveryRing ring;
  int pushed = 0;
  for (; pushed < 40; ++pushed) ring.emplaceBack(numbered(pushed));
  std::vector<int> taken;
  for (int i = 0; i < 30; ++i) {
    taken.push_back(ring.front().value.integer);
    ring.popFront();
  }
  for (; pushed < 100; ++pushed) ring.emplaceBack(numbered(pushed));  // wraps, then grows
  ASSERT_EQ(ring.size(), 70u);
  EXPECT_EQ(ring.back().value.integer, 99);

  std::vector<int> dropped;
  ring.removeIf([](const Delivery& item) { return item.value.integer % 3 == 0; },
                [&](Delivery&& item) { dropped.push_back(item.value.integer); });
  std::vector<int> expectedDropped, expectedKept;
  for (int n = 30; n < 100; ++n) (n % 3 == 0 ? expectedDropped : expectedKept).push_back(n);
  EXPECT_EQ(dropped, expectedDropped);
  EXPECT_EQ(drain(ring), expectedKept);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(taken[static_cast<std::size_t>(i)], i);
}

// A taken batch is the other ring's items: swapping gives each the other's slots and order.
TEST(DeliveryRingTest, SwapExchangesTheItems) {
  DeliveryRing queued, batch;
  for (int n = 0; n < 3; ++n) queued.emplaceBack(numbered(n));
  batch.emplaceBack(numbered(7));
  batch.popFront();
  batch.swap(queued);
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(drain(batch), (std::vector<int>{0, 1, 2}));
}

}  // namespace
