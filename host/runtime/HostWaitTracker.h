// Tells runtimes when their host thread blocks in JThread::waitFor or waitUntil, and for which
// thread.
//
// JThread has one process-wide wait observer; a process may hold several runtimes (tests build
// many), each with its own host thread. The tracker is that observer: it passes the begin and end
// of every wait to the runtimes whose host thread is the waiting thread.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

namespace jhost {

class HostWaitListener {
 public:
  virtual ~HostWaitListener() = default;
  // True when the calling thread is this listener's host thread.
  virtual bool isHostThreadNow() const = 0;
  // The host thread waits for `awaited` until the matching hostWaitEnds.
  virtual void hostWaitBegins(std::thread::id awaited) = 0;
  virtual void hostWaitEnds() = 0;
};

class HostWaitTracker {
 public:
  // The tracker, installed as JThread's wait observer on first use.
  static HostWaitTracker& instance();

  void add(HostWaitListener* listener);
  // After remove returns, the listener is never called again.
  void remove(HostWaitListener* listener);

  void beforeWait(std::thread::id awaited);
  void afterWait();

 private:
  HostWaitTracker() = default;
  std::mutex mutex_;
  std::vector<HostWaitListener*> listeners_;  // guarded by mutex_
};

}  // namespace jhost
