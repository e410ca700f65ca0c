#include "JThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "JException.h"

struct JThreadState {
  explicit JThreadState(JObject* body) : runnable(body) {}
  JThreadState(const JThreadState&) = delete;
  JThreadState& operator=(const JThreadState&) = delete;

  // The last handle may go on the thread itself (its body releases its own reference last), and
  // a thread cannot join itself: it is detached then. Anywhere else the thread has finished or is
  // about to, so joining is short.
  ~JThreadState() {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }

  JObject* const runnable;
  std::atomic<int> priority{JThread::TNORM_PRIORITY};

  std::mutex mutex;
  std::condition_variable finishedChanged;
  bool started = false;   // guarded by mutex
  bool finished = false;  // guarded by mutex
  std::thread::id id;     // guarded by mutex

  std::mutex joinMutex;   // one joiner at a time
  std::thread thread;     // assigned under mutex by start(), joined under joinMutex
};

namespace {

std::atomic<JThread::WaitObserver*> waitObserver{nullptr};

void runBody(const std::shared_ptr<JThreadState>& state) {
  try {
    state->runnable->run();
  } catch (JException* e) {
    // Nothing above a thread's body can take the failure; say what was lost.
    const JExceptionOwner failure = JException::adopt(e);
    std::fprintf(stderr, "JThread: %s::run ended with an exception: %s\n", state->runnable->className(),
                 failure->getMessage());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "JThread: %s::run ended with an exception: %s\n", state->runnable->className(), e.what());
  }
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    state->finished = true;
  }
  state->finishedChanged.notify_all();
}

}  // namespace

JThread::JThread() : JReference(std::make_shared<JThreadState>(nullptr)) {}

JThread::JThread(JObject* runnable) : JReference(std::make_shared<JThreadState>(runnable)) {}

JThread::~JThread() = default;

void JThread::start() {
  auto state = referent();
  if (state->runnable == nullptr) return;
  std::lock_guard<std::mutex> guard(state->mutex);
  if (state->started) return;
  try {
    // The thread holds the state itself, so the handles may all go while it runs.
    state->thread = std::thread([state] { runBody(state); });
  } catch (const std::system_error& e) {
    throw new JException(std::string("JThread: cannot start a thread: ") + e.what());
  }
  state->id = state->thread.get_id();
  state->started = true;
}

void JThread::setPriority(int priority) {
  if (priority < TMIN_PRIORITY) priority = TMIN_PRIORITY;
  if (priority > TMAX_PRIORITY) priority = TMAX_PRIORITY;
  // Recorded only: raising a thread above normal needs privileges an ordinary Linux process
  // lacks, and the threads of this host are scheduled fairly enough without it.
  referent()->priority.store(priority);
}

int JThread::getPriority() const { return referent()->priority.load(); }

void JThread::waitFor() {
  auto state = referent();
  {
    std::unique_lock<std::mutex> lock(state->mutex);
    if (!state->started || state->id == std::this_thread::get_id()) return;
    if (!state->finished) {
      lock.unlock();
      WaitObserver* observer = waitObserver.load();
      if (observer != nullptr) observer->beforeWait(state->id);
      lock.lock();
      state->finishedChanged.wait(lock, [&] { return state->finished; });
      lock.unlock();
      if (observer != nullptr) observer->afterWait();
    }
  }
  std::lock_guard<std::mutex> guard(state->joinMutex);
  if (state->thread.joinable()) state->thread.join();
}

bool JThread::isStarted() const {
  auto state = referent();
  std::lock_guard<std::mutex> guard(state->mutex);
  return state->started;
}

bool JThread::isRunning() const {
  auto state = referent();
  std::lock_guard<std::mutex> guard(state->mutex);
  return state->started && !state->finished;
}

bool JThread::isCurrentThread() const {
  auto state = referent();
  std::lock_guard<std::mutex> guard(state->mutex);
  return state->started && state->id == std::this_thread::get_id();
}

void JThread::sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool JThread::waitUntil(const std::function<bool()>& done, int ms) const {
  if (done()) return true;
  std::thread::id awaited;
  {
    auto state = referent();
    std::lock_guard<std::mutex> guard(state->mutex);
    awaited = state->id;  // default-constructed (no thread) when not started
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  WaitObserver* observer = waitObserver.load();
  if (observer != nullptr) observer->beforeWait(awaited);
  bool met = false;
  // Polled: what `done` looks at is another thread's progress, which tells nobody. The waits
  // this serves are short (a send path's few milliseconds at most).
  while (!(met = done()) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  if (observer != nullptr) observer->afterWait();
  return met;
}

void JThread::setWaitObserver(WaitObserver* observer) { waitObserver.store(observer); }

const char* JThread::className() const { return "JThread"; }

JObject* JThread::clone() const { return new JThread(*this); }
