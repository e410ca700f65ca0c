// The end of a run (Runtime::drain): what is queued is delivered, and a module that answered
// for work before broadcasting it (JModuleIntake) stops taking work in and is waited for, so
// that what it holds is delivered or counted, never dropped unseen.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "JModuleIntake.h"
#include "JThread.h"
#include "Runtime.h"
#include "JTestSupport.h"

using namespace jhost;

namespace {

using std::chrono::milliseconds;

// A source whose worker holds `held` values it has answered for; once its intake is stopped it
// broadcasts them (when `handsOn`), as the socket client delivers the messages it acknowledged.
class HoldingSourceObj : public JTestSourceObj, public JModuleIntake {
 public:
  HoldingSourceObj(int held, bool handsOn) : inHand_(held), handsOn_(handsOn), worker_(this) {}
  ~HoldingSourceObj() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    worker_.waitFor();
  }
  void begin() { worker_.start(); }

  void stopIntake() override {
    ++stops;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }
  std::size_t workInHand() override { return inHand_.load(); }

  void run() override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || ending_; });
    if (ending_ || !handsOn_) return;
    lock.unlock();
    // Not at once: the host has found its queue empty by now, and must still wait.
    while (inHand_.load() > 0) {
      send(0, inHand_.load());
      --inHand_;
    }
  }

  std::atomic<int> stops{0};

 private:
  std::atomic<std::size_t> inHand_;
  const bool handsOn_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;  // mutex_
  bool ending_ = false;   // mutex_
  JThread worker_;
};

struct DrainCase {
  const char* name;
  int held;
  bool handsOn;
  milliseconds bound;
  std::size_t delivered;
  std::size_t notMade;
};

void PrintTo(const DrainCase& c, std::ostream* os) { *os << c.name; }

const DrainCase kDrains[] = {
    {"WorkInHandIsWaitedForAndDelivered", 3, true, milliseconds(20000), 3, 0},
    {"WorkThatStaysInHandIsCountedAsNotMade", 2, false, milliseconds(50), 0, 2},
};

class RuntimeDrain : public ::testing::TestWithParam<DrainCase> {};

TEST_P(RuntimeDrain, StopsTheIntakeAndWaitsForWhatIsInHand) {
  const DrainCase& c = GetParam();
  Runtime runtime;
  auto* source = static_cast<HoldingSourceObj*>(&runtime.add("src", std::make_unique<HoldingSourceObj>(c.held, c.handsOn)));
  auto* sink = static_cast<JTestSinkObj*>(&runtime.add("sink", std::make_unique<JTestSinkObj>()));
  runtime.link("src", 0, "sink", 0);
  source->send(0, 100);  // queued before the end, from the host thread
  source->begin();

  EXPECT_EQ(runtime.drain(c.bound), c.notMade);
  EXPECT_EQ(source->stops.load(), 1);
  std::vector<int> expected{100};
  for (int v = c.held; v > c.held - static_cast<int>(c.delivered); --v) expected.push_back(v);
  EXPECT_EQ(sink->integers(0), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeDrain, ::testing::ValuesIn(kDrains),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
