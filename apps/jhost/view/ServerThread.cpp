#include "ServerThread.h"

#include <httplib.h>

#include <chrono>
#include <utility>

namespace jhost {

namespace {
// The loop marks itself running as it begins and says so to nobody: stop looks this often.
constexpr auto kLookForTheLoop = std::chrono::milliseconds(5);
}  // namespace

ServerThread::ServerThread(httplib::Server& server, std::function<void()> beforeListen) : server_(server) {
  thread_ = std::thread([this, beforeListen = std::move(beforeListen)] {
    if (beforeListen) beforeListen();
    server_.listen_after_bind();
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  });
}

ServerThread::~ServerThread() { stop(); }

void ServerThread::stop() {
  stopAsked_ = true;
  std::call_once(stopped_, [this] { stopOnce(); });
}

void ServerThread::stopOnce() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!ended_ && !server_.is_running()) changed_.wait_for(lock, kLookForTheLoop);
  if (!ended_) server_.stop();
  changed_.wait(lock, [this] { return ended_; });
  lock.unlock();
  thread_.join();
}

}  // namespace jhost
