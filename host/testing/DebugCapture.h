#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace jtest {

// Captures the debug channel for its lifetime (then sends it back to stderr).
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  // The texts of the lines written so far, without time or module.
  std::vector<std::string> texts() const;
  std::vector<std::string> modules() const;
  bool contains(const std::string& text) const;
  std::size_t count(const std::string& text) const;
  // The texts of the lines that hold `part` somewhere.
  std::vector<std::string> textsWith(const std::string& part) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> lines_;
};

}  // namespace jtest
