// The part of a child process that is the same on every system: a thread per output stream
// that appends what it reads to a text, until the stream ends.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace jtest {

class OutputCollector {
 public:
  // `read` fills the buffer and answers how many bytes it put there; 0 or less at the end.
  using Reader = std::function<long(char* buffer, unsigned size)>;

  OutputCollector() = default;
  ~OutputCollector() { join(); }
  OutputCollector(const OutputCollector&) = delete;
  OutputCollector& operator=(const OutputCollector&) = delete;

  void start(Reader read) {
    thread_ = std::thread([this, read = std::move(read)] {
      char buffer[4096];
      for (;;) {
        const long got = read(buffer, sizeof buffer);
        if (got <= 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }
  // Returns once the stream has ended.
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace jtest
