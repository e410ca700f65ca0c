/*
 * Routes debug channel lines into an in-memory list of module and text pairs from construction
 * until destruction. The capture callback and the query methods share that list under one mutex,
 * so lines may arrive on other threads while a test reads. Queries return copies or counts, which
 * later lines do not change.
 */
#include "DebugCapture.h"

#include "JComponent.h"
#include "JDebugChannel.h"

namespace jtest {

DebugCapture::DebugCapture() {
  JDebugChannel::capture([this](const std::string& module, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(module, text);
  });
}

DebugCapture::~DebugCapture() { JDebugChannel::toStderr(); }

std::vector<std::string> DebugCapture::texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> result;
  for (const auto& line : lines_) result.push_back(line.second);
  return result;
}

std::vector<std::string> DebugCapture::modules() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> result;
  for (const auto& line : lines_) result.push_back(line.first);
  return result;
}

bool DebugCapture::contains(const std::string& text) const { return count(text) > 0; }

// Compares whole texts: a line "ab" is not counted for "a"; textsWith() finds parts.
std::size_t DebugCapture::count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      lines_.begin(), lines_.end(), [&](const auto& line) { return line.second == text; }));
}

// Takes no lock itself: texts() locks mutex_, which is not recursive, and returns a copy to
// search.
std::vector<std::string> DebugCapture::textsWith(const std::string& part) const {
  std::vector<std::string> found;
  for (const std::string& text : texts()) {
    if (text.find(part) != std::string::npos) found.push_back(text);
  }
  return found;
}

void DebugCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace jtest
