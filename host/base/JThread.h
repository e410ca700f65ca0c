// JThread: a thread that runs a runnable object's run() once, shared by handle.
//
// start() may be called once; later calls do nothing. waitFor() blocks until run() has returned
// (at once when the thread never started, or when called on the thread itself). The OS thread is
// joined by waitFor() or, failing that, when the last handle goes; a last handle released on the
// thread itself detaches it.
//
// Wait observer: the runtime must know when its host thread blocks in waitFor(), so that a worker
// the host waits for is never itself held up waiting on the host (see host/runtime). The observer
// is told before and after every waitFor() and waitUntil() that actually waits, on the waiting
// thread, with the id of the thread waited for.
#pragma once

#include <functional>
#include <thread>

#include "JObject.h"
#include "JReference.h"

struct JThreadState;

class JThread : public JObject, public JReference<JThreadState> {
 public:
  enum { TMIN_PRIORITY = 1, TNORM_PRIORITY = 5, TMAX_PRIORITY = 10 };

  // A thread with no runnable: start() and waitFor() do nothing.
  JThread();
  // A thread that will call runnable->run(). The runnable must outlive the thread's run.
  explicit JThread(JObject* runnable);
  JThread(const JThread&) = default;
  JThread& operator=(const JThread&) = default;
  ~JThread() override;

  virtual void start();
  // Records the priority (TMIN_PRIORITY to TMAX_PRIORITY). Where the OS lets an unprivileged
  // process change thread priorities it is applied; otherwise it is only recorded.
  void setPriority(int priority);
  int getPriority() const;
  void waitFor();

  bool isStarted() const;
  // True from start() until run() has returned.
  bool isRunning() const;
  // True when called on this thread.
  bool isCurrentThread() const;

  static void sleep(int ms);
  // Waits on the calling thread until `done` answers true (asked often) or `ms` milliseconds
  // have passed; true when it did. `done` looks at this thread's progress: the wait observer is
  // told around it as around waitFor(), so that this thread is never held up waiting on the
  // caller meanwhile. Keep such waits short: this thread may then grow the host's queue.
  bool waitUntil(const std::function<bool()>& done, int ms) const;

  class WaitObserver {
   public:
    virtual ~WaitObserver() = default;
    // `awaited`: the thread the calling thread waits for.
    virtual void beforeWait(std::thread::id awaited) = 0;
    virtual void afterWait() = 0;
  };
  // Installs the process-wide observer (null removes it).
  static void setWaitObserver(WaitObserver* observer);

  const char* className() const override;
  JObject* clone() const override;
};
