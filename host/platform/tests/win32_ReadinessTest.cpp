// The host thread's wait on Windows (WaitForMultipleObjects on its wake-up and the watched
// handles), and the read each line keeps under way so that its event can be watched. The line
// here is a named pipe opened as a byte source (jtest::PipeFeed): the same overlapped reads as a
// COM port's, with a far end the test plays. Wine's COM ports are covered by
// serial.wine_com_port.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PipeFeed.h"
#include "platform/ReadinessPlatform.h"
#include "platform/SerialPlatform.h"

namespace platform = jhost::platform;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Manual-reset events, as a serial line's read event is.
class Events {
 public:
  explicit Events(int count) {
    for (int i = 0; i < count; ++i) events_.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }
  // Closes the handles without unwatching them. A ReadinessWait that outlives this object still
  // lists the closed handles, so it must not wait again.
  ~Events() {
    for (HANDLE event : events_) CloseHandle(event);
  }
  platform::ReadyHandle operator[](int i) const { return reinterpret_cast<platform::ReadyHandle>(events_[i]); }
  void set(int i) { SetEvent(events_[i]); }

 private:
  std::vector<HANDLE> events_;
};

// What one wait answered: ready[i] belongs to the i-th handle passed in, and count is how many of
// them are true. A wake-up is in neither.
struct Looked {
  int count;
  std::vector<bool> ready;
};

// The default deadline lies in the past, so the wait gets a time-out of 0 and only looks. Pass at
// most 64 handles, the room in the local array.
Looked look(platform::ReadinessWait& wait, const std::vector<platform::ReadyHandle>& handles,
            Clock::time_point deadline = Clock::time_point::min()) {
  bool ready[64] = {};
  const int count = wait.wait(handles.data(), static_cast<int>(handles.size()), ready, deadline);
  return {count, std::vector<bool>(ready, ready + handles.size())};
}

// WaitForMultipleObjects names only the lowest signalled handle, so wait() searches on behind it.
// With 1, 3 and 4 set, the list places are 2, 4 and 5 (place 0 is the wake-up): the first call
// names 2, a look from place 3 answers 1, hence 4, and a look from place 5 answers 0, hence 5.
TEST(Win32ReadinessWait, FindsEverySignalledHandleNotOnlyTheFirst) {
  struct Case {
    const char* name;
    std::vector<int> signalled;
  } cases[] = {
      {"none", {}},
      {"the first", {0}},
      {"the last", {4}},
      {"three apart", {1, 3, 4}},
      {"all", {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ReadinessWait wait;
    Events events(5);
    std::vector<platform::ReadyHandle> handles;
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(wait.watch(events[i]));
      handles.push_back(events[i]);
    }
    for (int i : c.signalled) events.set(i);
    const Looked first = look(wait, handles);
    EXPECT_EQ(first.count, static_cast<int>(c.signalled.size()));
    for (int i = 0; i < 5; ++i) {
      const bool expected = std::find(c.signalled.begin(), c.signalled.end(), i) != c.signalled.end();
      EXPECT_EQ(first.ready[i], expected) << "handle " << i;
    }
    // Looking used none of them up: they are still ready.
    EXPECT_EQ(look(wait, handles).count, static_cast<int>(c.signalled.size()));
  }
}

TEST(Win32ReadinessWait, AWakeUpEndsAWaitWithoutLimitAndIsUsedUp) {
  platform::ReadinessWait wait;
  Events events(1);
  ASSERT_TRUE(wait.watch(events[0]));
  // It does not matter whether the wake comes before or during the wait: the auto-reset event
  // stays signalled until one wait takes it.
  std::thread waker([&] { wait.wake(); });
  const Looked woken = look(wait, {events[0]}, Clock::time_point::max());
  waker.join();
  // The wake-up ends the wait but is not a watched handle, so it is not counted.
  EXPECT_EQ(woken.count, 0);
  // Used up: the next wait lasts until its deadline.
  const auto start = Clock::now();
  // The time left is rounded up to whole milliseconds: 29.4 ms becomes 30, where cutting it to 29
  // could end the wait early.
  EXPECT_EQ(look(wait, {events[0]}, start + 30ms).count, 0);
  EXPECT_GE(Clock::now() - start, 30ms) << "a deadline must not end the wait early";
}

TEST(Win32ReadinessWait, AHandleSignalledWhileWaitingEndsTheWait) {
  platform::ReadinessWait wait;
  Events events(3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(wait.watch(events[i]));
  std::thread setter([&] { events.set(2); });
  // The limit turns a missed signal into a failed check instead of a test that hangs.
  const Looked got = look(wait, {events[0], events[1], events[2]}, Clock::now() + 10s);
  setter.join();
  EXPECT_EQ(got.count, 1);
  EXPECT_TRUE(got.ready[2]);
}

// Each handle has one entry with a count, here going 1, 2, 1, 0. The entry leaves the list only at
// 0, so two users of one handle cannot end each other's watch.
TEST(Win32ReadinessWait, AHandleWatchedTwiceStaysWatchedUntilBothWatchesEnd) {
  platform::ReadinessWait wait;
  Events events(1);
  events.set(0);
  ASSERT_TRUE(wait.watch(events[0]));
  ASSERT_TRUE(wait.watch(events[0]));
  wait.unwatch(events[0]);
  EXPECT_EQ(look(wait, {events[0]}).count, 1);
  wait.unwatch(events[0]);
  // No longer in the wait: signalled as it is, it ends nothing.
  EXPECT_EQ(look(wait, {events[0]}).count, 0);
}

TEST(Win32ReadinessWait, SixtyThreeHandlesAreWatchedAndOneMoreIsRefused) {
  platform::ReadinessWait wait;
  Events events(64);
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(wait.watch(events[i])) << "handle " << i;
  EXPECT_FALSE(wait.watch(events[63])) << "one wait takes 64 handles, one of them the wake-up";
  // The search for an existing entry comes before the check for room, so a full list still accepts
  // a handle it already holds.
  EXPECT_TRUE(wait.watch(events[5])) << "one already watched is only counted again";
  wait.unwatch(events[5]);
  events.set(62);
  // Event 62 sits at place 63, the last of the 64. Only this handle is passed in, so its answer is
  // at index 0.
  const Looked last = look(wait, {events[62]});
  EXPECT_TRUE(last.ready[0]) << "the 63rd is waited on";
  // Event 0 was watched once, so this drops its entry and leaves 62.
  wait.unwatch(events[0]);
  EXPECT_TRUE(wait.watch(events[63])) << "a place freed is taken";
}

TEST(Win32ReadinessWait, AHandleClosedWhileWatchedCountsAsReadyInsteadOfFailingEveryWait) {
  platform::ReadinessWait wait;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const auto handle = reinterpret_cast<platform::ReadyHandle>(event);
  ASSERT_TRUE(wait.watch(handle));
  CloseHandle(event);
  // One closed handle makes the whole WaitForMultipleObjects call fail at once, even without a
  // time limit. Each handle is then looked at alone, and whatever does not answer "timed out"
  // counts as ready.
  const Looked got = look(wait, {handle}, Clock::time_point::max());
  EXPECT_EQ(got.count, 1);
  // Unwatching only compares handle values, so it works on a closed handle too.
  wait.unwatch(handle);
}

// A pipe the test writes, open at the near end as a byte source, with its read under way.
class PipeLine {
 public:
  PipeLine() {
    platform::SerialFailure failure;
    line_ = platform::openByteSource(feed_.path(), &failure);
    wake_ = platform::makeSerialWake();
  }
  // The line is closed before its stop event. closeNear leaves kNoSerial behind, which closeSerial
  // ignores, so a test may have closed the near end already.
  ~PipeLine() {
    closeNear();
    platform::closeSerialWake(wake_);
  }
  bool ready() const { return line_ != platform::kNoSerial; }
  bool write(const std::string& bytes) { return feed_.write(bytes); }
  void closeFar() { feed_.close(); }
  void closeNear() {
    platform::closeSerial(line_);
    line_ = platform::kNoSerial;
  }
  platform::SerialHandle line() const { return line_; }
  platform::SerialWake wake() const { return wake_; }
  // Only looks: the event is manual-reset and no result is collected, so a later read still finds
  // the bytes. The line must be open.
  bool signalled(std::chrono::milliseconds within) const {
    const HANDLE event = reinterpret_cast<HANDLE>(platform::serialReadyHandle(line_));
    return WaitForSingleObject(event, static_cast<DWORD>(within.count())) == WAIT_OBJECT_0;
  }
  // A timeoutMs of 0 looks without waiting, and a negative one waits without limit.
  platform::SerialResult read(char* into, int capacity, int timeoutMs) {
    return platform::readSerial(line_, wake_, into, capacity, timeoutMs);
  }

 private:
  // Declared first, so the pipe exists before the constructor opens its path and goes only after
  // the near end is closed.
  jtest::PipeFeed feed_;
  platform::SerialHandle line_ = platform::kNoSerial;
  platform::SerialWake wake_ = platform::kNoSerialWake;
};

TEST(Win32SerialRead, TheReadyEventTellsWhenBytesWaitAndTheNextReadStartsAtOnce) {
  PipeLine pipe;
  ASSERT_TRUE(pipe.ready());
  EXPECT_FALSE(pipe.signalled(0ms)) << "nothing sent yet";
  char buffer[64];
  EXPECT_EQ(pipe.read(buffer, sizeof buffer, 0).status, platform::SerialStatus::timedOut);

  ASSERT_TRUE(pipe.write("01 record\r\n"));
  // The read completes some time after the write, so the test waits for the event before it reads
  // with no time-out.
  ASSERT_TRUE(pipe.signalled(10000ms));
  const platform::SerialResult got = pipe.read(buffer, sizeof buffer, 0);
  ASSERT_EQ(got.status, platform::SerialStatus::done);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got.bytes)), "01 record\r\n");
  EXPECT_FALSE(pipe.signalled(0ms)) << "taken, and the next read is under way";

  ASSERT_TRUE(pipe.write("02"));
  ASSERT_TRUE(pipe.signalled(10000ms)) << "the read started after the first one sees the next bytes";
  const platform::SerialResult next = pipe.read(buffer, sizeof buffer, 0);
  ASSERT_EQ(next.status, platform::SerialStatus::done);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(next.bytes)), "02");
}

TEST(Win32SerialRead, BytesBeyondTheCallersRoomStayReadyForTheNextRead) {
  PipeLine pipe;
  ASSERT_TRUE(pipe.ready());
  ASSERT_TRUE(pipe.write("abcdefgh"));  // into the read under way, all at once
  ASSERT_TRUE(pipe.signalled(10000ms));
  char buffer[3];
  // The line holds 8 bytes and hands out 3, 3 and 2. Only when all 8 are taken does it start a new
  // read, which resets the event.
  for (const std::string expected : {"abc", "def", "gh"}) {
    EXPECT_TRUE(pipe.signalled(0ms)) << "before " << expected;
    const platform::SerialResult got = pipe.read(buffer, sizeof buffer, 0);
    ASSERT_EQ(got.status, platform::SerialStatus::done);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got.bytes)), expected);
  }
  EXPECT_FALSE(pipe.signalled(0ms)) << "all taken";
}

TEST(Win32SerialRead, AWaitingReadThatTimesOutOrIsWokenLosesNoBytes) {
  PipeLine pipe;
  ASSERT_TRUE(pipe.ready());
  char buffer[64];
  EXPECT_EQ(pipe.read(buffer, sizeof buffer, 20).status, platform::SerialStatus::timedOut);
  std::thread stopper([&] { platform::signalSerialWake(pipe.wake()); });
  EXPECT_EQ(pipe.read(buffer, sizeof buffer, -1).status, platform::SerialStatus::woken);
  stopper.join();
  // The read stayed under way through both: what comes now is read, by a look without waiting.
  ASSERT_TRUE(pipe.write("kept"));
  ASSERT_TRUE(pipe.signalled(10000ms));
  // The time-out must be 0 here: the stop event is manual-reset and still signalled, and a read
  // that may wait would answer woken before looking for bytes.
  const platform::SerialResult got = pipe.read(buffer, sizeof buffer, 0);
  ASSERT_EQ(got.status, platform::SerialStatus::done);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got.bytes)), "kept");
}

TEST(Win32SerialRead, TheFarEndGoneSignalsTheEventAndReadsAsGone) {
  PipeLine pipe;
  ASSERT_TRUE(pipe.ready());
  pipe.closeFar();
  ASSERT_TRUE(pipe.signalled(10000ms)) << "a watch must see the line end";
  char buffer[8];
  const platform::SerialResult got = pipe.read(buffer, sizeof buffer, 0);
  EXPECT_EQ(got.status, platform::SerialStatus::gone);
  EXPECT_EQ(got.error, 0) << "an ended stream is a hang-up, not an error";
  // A failed line starts no further read, so even a call without limit returns at once.
  EXPECT_EQ(pipe.read(buffer, sizeof buffer, -1).status, platform::SerialStatus::gone) << "and stays gone";
}

TEST(Win32SerialRead, ClosingWithAReadUnderWayCancelsItAndLetsTheLineGo) {
  PipeLine pipe;
  ASSERT_TRUE(pipe.ready());
  ASSERT_FALSE(pipe.signalled(0ms));
  pipe.closeNear();  // the read under way is cancelled and waited for before its buffer goes
  EXPECT_FALSE(pipe.write("x")) << "the near end was released: the pipe has no reader";
}

TEST(Win32SerialRead, TheWaitWatchesALinesReadyHandle) {
  PipeLine pipe;
  ASSERT_TRUE(pipe.ready());
  platform::ReadinessWait wait;
  // Each new read reuses the same event, so one watch serves the line for as long as it is open.
  const platform::ReadyHandle handle = platform::serialReadyHandle(pipe.line());
  ASSERT_TRUE(wait.watch(handle));
  EXPECT_EQ(look(wait, {handle}).count, 0);
  std::thread writer([&] { pipe.write("line bytes"); });
  const Looked got = look(wait, {handle}, Clock::now() + 10s);
  // Joined before the next ASSERT, which may leave the test: destroying a thread not yet joined
  // ends the program.
  writer.join();
  ASSERT_EQ(got.count, 1);
  char buffer[64];
  const platform::SerialResult read = pipe.read(buffer, sizeof buffer, 0);
  ASSERT_EQ(read.status, platform::SerialStatus::done);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(read.bytes)), "line bytes");
  EXPECT_EQ(look(wait, {handle}).count, 0) << "taken: the wait no longer finds it ready";
  wait.unwatch(handle);
}

}  // namespace
