#pragma once

// The links on one port, as the host answers inputSet.
class JLinkSet {
 public:
  explicit JLinkSet(int count = 0) : count_(count) {}
  int count() const { return count_; }
  int size() const { return count_; }

 private:
  int count_;
};
