#pragma once

#include <atomic>

// A port count: reads and assigns like an int, safe to read on one thread while another sets it.
class JPortCount {
 public:
  JPortCount(int value = 0) : value_(value) {}  // NOLINT(google-explicit-constructor)
  JPortCount(const JPortCount& other) : value_(other.value_.load()) {}
  JPortCount& operator=(const JPortCount& other) {
    value_.store(other.value_.load());
    return *this;
  }
  JPortCount& operator=(int value) {
    value_.store(value);
    return *this;
  }
  operator int() const { return value_.load(); }  // NOLINT(google-explicit-constructor)

 private:
  std::atomic<int> value_;
};
