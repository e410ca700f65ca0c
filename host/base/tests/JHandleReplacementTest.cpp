// One thread keeps replacing a shared handle while others copy it and read through it. Each value
// is self-describing (its length says what every byte must be), so a torn or freed referent shows
// up as a wrong byte here and as a race or use-after-free under the sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "JBlock.h"
#include "JReference.h"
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
// writer is done; answers how many reads were inconsistent. With `writerAloneFirst`, the readers
// start only once the writer has had the handle to itself long enough to have it biased to it,
// and then end that bias while it goes on writing.
template <class Write, class Read>
int replaceWhileReading(Write write, Read readOk, bool writerAloneFirst = false) {
  std::atomic<bool> go{!writerAloneFirst};
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      while (!go.load() && !done.load()) std::this_thread::yield();
      while (!done.load()) {
        if (!readOk()) bad.fetch_add(1);
      }
    });
  }
  constexpr int kAlone = 4 * jreference::kUsesBeforeBias;
  for (int i = 0; i < kWrites; ++i) {
    if (i == kAlone) go.store(true);
    write(i);
  }
  done.store(true);
  for (auto& reader : readers) reader.join();
  return bad.load();
}

}  // namespace

class JHandleReplacementTest : public ::testing::TestWithParam<bool> {};

// false: the readers come at once; true: once the handle is biased to the writer.
INSTANTIATE_TEST_SUITE_P(ReadersFrom, JHandleReplacementTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TheWritersBias" : "TheStart"; });

TEST_P(JHandleReplacementTest, StringHandleReplacedWhileOthersCopyAndRead) {
  JString shared = JString::fromStd(valueOfLength(1));
  int bad = replaceWhileReading([&](int i) { shared = JString::fromStd(valueOfLength(1 + i % 50)); },
                                [&] {
                                  JString copy = shared;
                                  const char* raw = copy;
                                  std::string bytes(raw, static_cast<std::size_t>(copy.length()));
                                  return copy.length() > 0 && raw[copy.length()] == 0 && consistent(bytes);
                                },
                                GetParam());
  EXPECT_EQ(bad, 0);
}

TEST_P(JHandleReplacementTest, BlockHandleReplacedWhileOthersCopyAndRead) {
  JBlock shared = JBlock::fromString(valueOfLength(1));
  int bad = replaceWhileReading([&](int i) { shared = JBlock::fromString(valueOfLength(1 + i % 50)); },
                                [&] {
                                  JBlock copy = shared;
                                  return copy.size() > 0 && consistent(copy.str());
                                },
                                GetParam());
  EXPECT_EQ(bad, 0);
}
