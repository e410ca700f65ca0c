#include "ConnectionThreads.h"

#include <utility>
#include <vector>

namespace jhost {

ConnectionThreads::ConnectionThreads(std::size_t most, std::chrono::milliseconds idleEnd)
    : most_(most < 1 ? 1 : most), idleEnd_(idleEnd) {}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (shutDown_) return;
  joinEnded(lock);
  jobs_.push_back(std::move(job));
  // A free thread takes it; one that is about to end on its own counts as free no longer.
  if (free_ >= jobs_.size()) {
    jobCame_.notify_one();
    return;
  }
  if (running_ >= most_) return;  // it waits for a thread to come free
  ++running_;
  workers_.emplace_back();
  const auto self = std::prev(workers_.end());
  self->thread = std::thread([this, self] { work(self); });
}

void ConnectionThreads::work(std::list<Worker>::iterator self) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (shutDown_) break;
      ++free_;
      const bool came = jobCame_.wait_for(lock, idleEnd_, [this] { return shutDown_ || !jobs_.empty(); });
      --free_;
      if (!came) break;  // nothing to do for a while: the thread ends
      continue;
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes before the lock is taken again
    lock.lock();
  }
  --running_;
  self->ended = true;
}

void ConnectionThreads::joinEnded(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> ended;
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (!it->ended) {
      ++it;
      continue;
    }
    ended.push_back(std::move(it->thread));
    it = workers_.erase(it);
  }
  if (ended.empty()) return;
  lock.unlock();
  for (std::thread& t : ended) t.join();
  lock.lock();
}

void ConnectionThreads::shutdown() {
  std::list<Worker> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutDown_ && workers_.empty()) return;
    shutDown_ = true;
    all.splice(all.end(), workers_);
  }
  jobCame_.notify_all();
  for (Worker& w : all) w.thread.join();
}

std::size_t ConnectionThreads::threads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

std::size_t ConnectionThreads::freeThreads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return free_;
}

}  // namespace jhost
