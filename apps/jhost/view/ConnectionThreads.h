// ConnectionThreads: the threads on which the live view's HTTP server runs its connections, made
// when a connection finds none free and ended once they have had nothing to do for a while.
//
// The server holds a thread for each connection while it lasts: a page's event stream for as
// long as the page is open, each kept-alive connection while it waits for its next request. A
// pool made full at start-up (the library's own) kept some thirty threads in a run that no page
// ever opened. Here a server that no page uses holds none, a page gets the few it uses, and
// `most` bounds them: a connection beyond it waits for a thread to come free.
//
// Threads: enqueue on the server's listen thread; shutdown once, on the thread that ends the
// listen loop, after which enqueue runs nothing. The destructor shuts down when that was not done.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace jhost {

class ConnectionThreads : public httplib::TaskQueue {
 public:
  ConnectionThreads(std::size_t most, std::chrono::milliseconds idleEnd);
  ~ConnectionThreads() override;
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Runs `job` on a free thread, a new one when none is free and fewer than `most` run; else it
  // waits, first come first served, for one to come free.
  void enqueue(std::function<void()> job) override;
  // Runs what waits, then ends and joins every thread.
  void shutdown() override;

  // Threads running now, busy or free; those of them free, waiting for a connection. Any thread.
  std::size_t threads() const;
  std::size_t freeThreads() const;

 private:
  struct Worker {
    std::thread thread;
    bool ended = false;  // mutex_: it has left its loop and only waits to be joined
  };
  void work(std::list<Worker>::iterator self);
  // Joins the threads that ended on their own; mutex_ held, released while joining.
  void joinEnded(std::unique_lock<std::mutex>& lock);

  const std::size_t most_;
  const std::chrono::milliseconds idleEnd_;
  mutable std::mutex mutex_;
  std::condition_variable jobCame_;
  std::deque<std::function<void()>> jobs_;  // mutex_
  std::list<Worker> workers_;               // mutex_
  std::size_t running_ = 0;                 // mutex_: workers not ended
  std::size_t free_ = 0;                    // mutex_: workers waiting for a job
  bool shutDown_ = false;                   // mutex_
};

}  // namespace jhost
