/*
 * Holds the process-wide side of the handles' bias: gives out thread numbers, forwards the barrier
 * to the platform layer and counts ended biases.
 */
#include "JReference.h"

#include <atomic>
#include <cstdint>

#include "platform/SystemPlatform.h"

namespace jreference {

#if !defined(_WIN32)
constinit thread_local std::uint32_t threadNumber = 0;  // JReference.h
#endif

namespace {
std::atomic<std::uint32_t> lastThreadNumber{0};
std::atomic<std::uint64_t> endedBiases{0};
}  // namespace

std::uint32_t giveThreadNumber() {
  std::uint32_t number = kNoThreadNumber;
  if (biasAvailable()) {
    // Numbers are never given twice: a thread after the last one is never biased to.
    std::uint32_t last = lastThreadNumber.load(std::memory_order_relaxed);
    // A failed exchange reloads `last`, so the bound is tested afresh; the highest number given is
    // kNoThreadNumber - 1.
    while (last + 1 < kNoThreadNumber &&
           !lastThreadNumber.compare_exchange_weak(last, last + 1, std::memory_order_relaxed)) {
    }
    if (last + 1 < kNoThreadNumber) number = last + 1;
  }
#if !defined(_WIN32)
  // Stored even when it is kNoThreadNumber: being nonzero, it keeps currentThreadNumber() from
  // calling here again.
  threadNumber = number;
#endif
  return number;
}

bool biasAvailable() { return jplatform::processWideBarrierAvailable(); }

void passBiasBarrier() { jplatform::processWideBarrier(); }

std::uint64_t biasesEnded() { return endedBiases.load(std::memory_order_relaxed); }

void countBiasEnded() { endedBiases.fetch_add(1, std::memory_order_relaxed); }

}  // namespace jreference
