// One thread keeps replacing a shared handle while others copy it and read through it. Each value
// is self-describing (its length says what every byte must be), so a torn or freed referent shows
// up as a wrong byte here and as a race or use-after-free under the sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "JBlock.h"
#include "JString.h"

namespace {

constexpr int kWrites = 20000;
constexpr int kReaders = 3;

char fillFor(std::size_t length) { return static_cast<char>('a' + length % 26); }

std::string valueOfLength(int length) { return std::string(static_cast<std::size_t>(length), fillFor(length)); }

bool consistent(const std::string& bytes) {
  for (char c : bytes) {
    if (c != fillFor(bytes.size())) return false;
  }
  return true;
}

// Runs `write(i)` kWrites times on one thread while kReaders threads call `readOk()` until the
// writer is done; answers how many reads were inconsistent.
template <class Write, class Read>
int replaceWhileReading(Write write, Read readOk) {
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        if (!readOk()) bad.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < kWrites; ++i) write(i);
  done.store(true);
  for (auto& reader : readers) reader.join();
  return bad.load();
}

}  // namespace

TEST(JHandleReplacementTest, StringHandleReplacedWhileOthersCopyAndRead) {
  JString shared = JString::fromStd(valueOfLength(1));
  int bad = replaceWhileReading([&](int i) { shared = JString::fromStd(valueOfLength(1 + i % 50)); },
                                [&] {
                                  JString copy = shared;
                                  const char* raw = copy;
                                  std::string bytes(raw, static_cast<std::size_t>(copy.length()));
                                  return copy.length() > 0 && raw[copy.length()] == 0 && consistent(bytes);
                                });
  EXPECT_EQ(bad, 0);
}

TEST(JHandleReplacementTest, BlockHandleReplacedWhileOthersCopyAndRead) {
  JBlock shared = JBlock::fromString(valueOfLength(1));
  int bad = replaceWhileReading([&](int i) { shared = JBlock::fromString(valueOfLength(1 + i % 50)); },
                                [&] {
                                  JBlock copy = shared;
                                  return copy.size() > 0 && consistent(copy.str());
                                });
  EXPECT_EQ(bad, 0);
}

// Two threads swap one pair of handles, each naming the pair the other way round: the guards are
// taken in one order whichever handle asks, so neither waits on the other for ever, and each
// referent stays in exactly one of the two handles.
TEST(JHandleReplacementTest, SwapsOfOnePairFromBothSidesNeitherDeadlockNorLoseAReferent) {
  JBlock a = JBlock::fromString("a");
  JBlock b = JBlock::fromString("bb");
  auto swapTimes = [](JBlock& one, JBlock& other) {
    for (int i = 0; i < kWrites; ++i) one.swapReferents(other);
  };
  std::thread left([&] { swapTimes(a, b); });
  std::thread right([&] { swapTimes(b, a); });
  left.join();
  right.join();
  const std::string both = a.str() + "|" + b.str();
  EXPECT_TRUE(both == "a|bb" || both == "bb|a") << both;
}
