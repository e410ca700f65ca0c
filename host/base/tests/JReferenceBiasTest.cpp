// When a handle is biased to a thread and when its bias ends: a handle one thread uses in a row
// costs one barrier when a second thread comes, once; one that threads trade never costs one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "JBlock.h"
#include "JReference.h"

namespace {

using Clock = std::chrono::steady_clock;

class JReferenceBias : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!jreference::biasAvailable()) GTEST_SKIP() << "this system offers no barrier to end a bias with";
  }
};

// Reads `block` on a thread of its own, `times` times.
void readOnAnotherThread(const JBlock& block, int times) {
  std::thread([&] {
    for (int i = 0; i < times; ++i) EXPECT_EQ(block.str(), "abc");
  }).join();
}

}  // namespace

TEST_F(JReferenceBias, AHandleOneThreadUsedInARowHasItsBiasEndedOnceByTheNextThread) {
  JBlock block = JBlock::fromString("abc");
  for (int i = 0; i < 2 * jreference::kUsesBeforeBias; ++i) ASSERT_EQ(block.size(), 3);
  const std::uint64_t before = jreference::biasesEnded();
  readOnAnotherThread(block, 3);
  EXPECT_EQ(jreference::biasesEnded(), before + 1);
  // Never biased again, whoever uses it in a row.
  for (int i = 0; i < 2 * jreference::kUsesBeforeBias; ++i) ASSERT_EQ(block.size(), 3);
  readOnAnotherThread(block, 2 * jreference::kUsesBeforeBias);
  for (int i = 0; i < 2 * jreference::kUsesBeforeBias; ++i) ASSERT_EQ(block.size(), 3);
  EXPECT_EQ(jreference::biasesEnded(), before + 1);
}

TEST_F(JReferenceBias, AHandleUsedFewerTimesInARowThanTheBiasNeedsIsNeverBiased) {
  JBlock block = JBlock::fromString("abc");
  for (int i = 0; i < jreference::kUsesBeforeBias / 2; ++i) ASSERT_EQ(block.size(), 3);
  const std::uint64_t before = jreference::biasesEnded();
  readOnAnotherThread(block, 1);
  EXPECT_EQ(jreference::biasesEnded(), before);
}

TEST_F(JReferenceBias, AHandleTwoThreadsTakeTurnsWithIsNeverBiased) {
  JBlock block = JBlock::fromString("abc");
  const std::uint64_t before = jreference::biasesEnded();
  // Each thread uses the handle a few times a turn, fewer than a bias needs, many turns each.
  constexpr int kTurns = 200;
  constexpr int kUsesPerTurn = jreference::kUsesBeforeBias / 2;
  std::atomic<int> turn{0};
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  auto takeTurns = [&](int parity) {
    for (int t = parity; t < 2 * kTurns; t += 2) {
      while (turn.load() != t) {
        if (Clock::now() > deadline) return;
        std::this_thread::yield();
      }
      for (int i = 0; i < kUsesPerTurn; ++i) EXPECT_EQ(block.size(), 3);
      turn.store(t + 1);
    }
  };
  std::thread other(takeTurns, 1);
  takeTurns(0);
  other.join();
  ASSERT_EQ(turn.load(), 2 * kTurns) << "the turns did not finish within 30 s";
  EXPECT_EQ(jreference::biasesEnded(), before);
}
