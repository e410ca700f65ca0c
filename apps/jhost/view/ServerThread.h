// ServerThread: an HTTP server's listen loop on a thread of its own, with a stop that is never
// lost.
//
// The library's stop does nothing when it comes before the listen loop has begun, and the loop
// then runs for ever: a run shorter than the time the new thread took to be scheduled (`jhost
// edit --for 0.3` on a loaded machine) waited without end in its last join. stop() therefore
// waits until the loop is running (or has ended) before it asks the loop to end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

namespace jhost {

class ServerThread {
 public:
  // Starts `server`'s listen loop (it is bound already) on a new thread, which first calls
  // `beforeListen` when one is given: a test's way to hold the thread where a stop would be lost.
  explicit ServerThread(httplib::Server& server, std::function<void()> beforeListen = {});
  // Stops, as stop() does.
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Ends the listen loop and joins its thread; returns once it has, however early it is called.
  // Any thread but the server's own; a second call (or one at the same time) returns when the
  // first has ended it.
  void stop();
  // True once stop has been called.
  bool stopAsked() const { return stopAsked_.load(); }

 private:
  void stopOnce();

  httplib::Server& server_;
  std::atomic<bool> stopAsked_{false};
  std::once_flag stopped_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;  // mutex_: the listen loop has returned
  std::thread thread_;
};

}  // namespace jhost
