/*
 * Cuts the bytes that a StandardOutputTap hands to take() into lines; partial_ carries an
 * unfinished line from one call to the next.
 */
#include "OutputLines.h"

#include "platform/SystemPlatform.h"

namespace jhost {

OutputLines::OutputLines(std::function<void(const std::string&)> onLine) : onLine_(std::move(onLine)) {
  tap_ = std::make_unique<platform::StandardOutputTap>([this](const char* bytes, std::size_t size) { take(bytes, size); });
}

OutputLines::~OutputLines() {
  // The tap ends before partial_, which its thread writes, is read here.
  tap_.reset();
  if (!partial_.empty()) onLine_(partial_);
}

bool OutputLines::tapping() const { return tap_->tapping(); }

void OutputLines::take(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      // A "\r\n" counts as one line end: "ab\r\n" is handed over as "ab".
      if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
      onLine_(partial_);
      partial_.clear();
      cut_ = false;
      continue;
    }
    if (partial_.size() < kLongestLine) {
      partial_ += c;
    } else {
      cut_ = true;
    }
  }
}

}  // namespace jhost
