// Watches (watchReadable): a watched line's bytes run the module's call on the host thread from
// the host thread's one wait, which a delivery from another thread, a timed call and a stop
// request wake as well; a watch that ends (unwatch, or its module removed) never runs again,
// even with bytes still waiting on its line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "JSerialPort.h"
#include "JTestSupport.h"
#include "PipeFeed.h"
#include "PseudoTerminal.h"
#include "Runtime.h"

using namespace jhost;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using jtest::PipeFeed;
using jtest::PseudoTerminal;

namespace {

// Reads the line it watches when the host says it is ready, and counts its calls.
class WatchingModule : public JAddObj {
 public:
  WatchingModule() {
    numInputs = 1;
    numOutputs = 0;
  }
  const char* className() const override { return "WatchingModule"; }
  JObject* clone() const override { return new WatchingModule(*this); }
  void engine(int, JLinkObj&) override {
    if (onEngine) onEngine();
  }
  int watch(JSerialPort& port, std::function<void()> extra = nullptr) {
    port_ = port;
    extra_ = std::move(extra);
    watch_ = host()->watchReadable(*this, port.readyHandle(), [this] { ready(); });
    return watch_;
  }
  void unwatch() { host()->unwatch(*this, watch_); }

  std::string read;
  int calls = 0;
  std::thread::id calledOn;
  bool readAll = true;  // false: leaves the bytes on the line, so it stays readable
  std::function<void()> onEngine;

 private:
  void ready() {
    ++calls;
    calledOn = std::this_thread::get_id();
    if (readAll) {
      char buffer[256];
      const int got = port_.read(buffer, sizeof buffer, 0);
      read.append(buffer, static_cast<std::size_t>(got));
    }
    if (extra_) extra_();
  }
  JSerialPort port_;
  int watch_ = 0;
  std::function<void()> extra_;
};

// A line whose far end the test plays, open at the near end as a module would open it: a
// pseudo-terminal, or where the system has none (Windows) a pipe read as a byte source, whose
// reads are a COM port's.
struct WatchedLine {
  static bool available() { return PseudoTerminal::supported() || PipeFeed::supported(); }
  WatchedLine() {
    if (PseudoTerminal::supported()) {
      pty = std::make_unique<PseudoTerminal>();
      port = JSerialPort(JString(pty->slavePath().c_str()), JSerialSettings());
      port.open();
    } else {
      feed = std::make_unique<PipeFeed>();
      port = JSerialPort::byteSource(JString(feed->path().c_str()));
    }
  }
  ~WatchedLine() { port.close(); }
  bool write(const std::string& bytes) { return pty ? pty->write(bytes) : feed->write(bytes); }
  std::unique_ptr<PseudoTerminal> pty;
  std::unique_ptr<PipeFeed> feed;
  JSerialPort port;
};

// Ends `runtime`'s run() after `limit` if nothing else did, so that a wake-up that never comes
// fails the test instead of hanging it.
class Watchdog {
 public:
  Watchdog(Runtime& runtime, std::chrono::milliseconds limit)
      : thread_([this, &runtime, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
            fired = true;
            runtime.requestStop();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }
  std::atomic<bool> fired{false};

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

TEST(RuntimeWatch, ALinesBytesRunTheCallOnTheHostThreadOutOfItsSleep) {
  if (!WatchedLine::available()) GTEST_SKIP() << "no line to play here";
  Runtime runtime;
  auto& module = static_cast<WatchingModule&>(runtime.add("w", std::make_unique<WatchingModule>()));
  WatchedLine line;
  ASSERT_NE(module.watch(line.port, [&] { runtime.requestStop(); }), 0) << "the host thread's wait refused the line";
  EXPECT_EQ(runtime.watchCount(), 1u);
  ASSERT_TRUE(line.write("abc"));
  Watchdog watchdog(runtime, 5000ms);
  runtime.run();  // no deadline of its own: only the watch's call (or the watchdog) ends it
  EXPECT_FALSE(watchdog.fired) << "the host thread did not wake for the line's bytes";
  EXPECT_EQ(module.calledOn, std::this_thread::get_id());
  EXPECT_EQ(module.read, "abc");
}

// Each of these must end a run() that has nothing else to wake it, through the same wait.
TEST(RuntimeWatch, EveryKindOfWorkWakesTheSameWait) {
  if (!WatchedLine::available()) GTEST_SKIP() << "no line to play here";
  // Another thread's work comes a little after run() began, so that it finds the host asleep.
  auto later = [](std::function<void()> work) {
    return std::thread([work = std::move(work)] {
      std::this_thread::sleep_for(20ms);
      work();
    });
  };
  struct Case {
    const char* name;
    std::function<std::thread(Runtime&, WatchingModule&, JTestSourceObj&)> wakeUp;
  };
  const Case cases[] = {
      {"a delivery from another thread",
       [&](Runtime&, WatchingModule&, JTestSourceObj& source) { return later([&source] { source.send(0, 1); }); }},
      {"a timed call",
       [](Runtime& r, WatchingModule& m, JTestSourceObj&) {
         r.callAt(m, Clock::now() + 20ms, [&r] { r.requestStop(); });
         return std::thread();
       }},
      {"a stop request from another thread",
       [&](Runtime& r, WatchingModule&, JTestSourceObj&) { return later([&r] { r.requestStop(); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Runtime runtime;
    auto& module = static_cast<WatchingModule&>(runtime.add("w", std::make_unique<WatchingModule>()));
    auto& source = static_cast<JTestSourceObj&>(runtime.add("s", std::make_unique<JTestSourceObj>()));
    runtime.link("s", 0, "w", 0);
    module.onEngine = [&] { runtime.requestStop(); };
    WatchedLine line;  // watched and quiet: the wait is the descriptor wait, not the queue's own
    ASSERT_NE(module.watch(line.port), 0) << "the host thread's wait refused the line";
    Watchdog watchdog(runtime, 5000ms);
    std::thread other = c.wakeUp(runtime, module, source);
    runtime.run();
    if (other.joinable()) other.join();
    EXPECT_FALSE(watchdog.fired) << "run() slept through it";
    EXPECT_EQ(module.calls, 0);
  }
}

TEST(RuntimeWatch, AWatchEndedByItsOwnCallNeverRunsAgain) {
  if (!WatchedLine::available()) GTEST_SKIP() << "no line to play here";
  Runtime runtime;
  auto& module = static_cast<WatchingModule&>(runtime.add("w", std::make_unique<WatchingModule>()));
  WatchedLine line;
  module.readAll = false;  // the line stays readable: a watch still in force would run each time
  ASSERT_NE(module.watch(line.port, [&] { module.unwatch(); }), 0) << "the host thread's wait refused the line";
  ASSERT_TRUE(line.write("x"));
  ASSERT_TRUE(runtime.runUntil([&] { return module.calls > 0; }, 5000ms));
  for (int i = 0; i < 5; ++i) runtime.runPending();
  EXPECT_EQ(module.calls, 1);
  EXPECT_EQ(runtime.watchCount(), 0u);
  // Nor does the line, readable still, wake the host thread: it sleeps once for the whole time.
  const std::uint64_t sleeps = runtime.hostSleeps();
  runtime.runFor(100ms);
  EXPECT_LE(runtime.hostSleeps() - sleeps, 3u) << "the host thread kept waking for a line no longer watched";
}

TEST(RuntimeWatch, AWatchRemovedWithItsModuleNeverRuns) {
  if (!WatchedLine::available()) GTEST_SKIP() << "no line to play here";
  Runtime runtime;
  auto& leaving = static_cast<WatchingModule&>(runtime.add("leaving", std::make_unique<WatchingModule>()));
  auto& staying = static_cast<WatchingModule&>(runtime.add("staying", std::make_unique<WatchingModule>()));
  WatchedLine line;
  leaving.readAll = false;
  staying.readAll = false;  // both see the same bytes; neither takes them
  int leavingCalls = 0;
  ASSERT_NE(leaving.watch(line.port, [&leavingCalls] { ++leavingCalls; }), 0) << "the host thread's wait refused the line";
  ASSERT_NE(staying.watch(line.port), 0);
  runtime.remove("leaving");  // a call reaching it now would touch a destroyed module
  EXPECT_EQ(runtime.watchCount(), 1u);
  ASSERT_TRUE(line.write("x"));
  // The watch that stays runs from the same look in which the removed one would have.
  ASSERT_TRUE(runtime.runUntil([&] { return staying.calls > 0; }, 5000ms));
  EXPECT_EQ(leavingCalls, 0);
}

// What a serial module does when its line goes and comes back: the watch ends, the port closes,
// the port opens again (as a rule under the same descriptor number) and is watched anew.
TEST(RuntimeWatch, ALineClosedAndOpenedAgainIsWatchedAgain) {
  if (!PseudoTerminal::supported()) GTEST_SKIP() << "no pseudo-terminals here";
  Runtime runtime;
  auto& module = static_cast<WatchingModule&>(runtime.add("w", std::make_unique<WatchingModule>()));
  WatchedLine line;
  ASSERT_NE(module.watch(line.port), 0) << "the host thread's wait refused the line";
  ASSERT_TRUE(line.pty->write("a"));
  ASSERT_TRUE(runtime.runUntil([&] { return module.read == "a"; }, 5000ms));
  const std::intptr_t first = line.port.readyHandle().native;
  module.unwatch();
  line.port.close();

  JSerialPort again(JString(line.pty->slavePath().c_str()), JSerialSettings());
  again.open();
  EXPECT_EQ(again.readyHandle().native, first) << "a new number: the case this test is after did not arise";
  ASSERT_NE(module.watch(again), 0);
  ASSERT_TRUE(line.pty->write("b"));
  EXPECT_TRUE(runtime.runUntil([&] { return module.read == "ab"; }, 5000ms)) << "the line opened again is not watched";
  module.unwatch();
  again.close();
}

}  // namespace
