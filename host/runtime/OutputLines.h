// OutputLines: while it exists, every line this process writes to its standard output (the
// printers' lines, whatever a module prints) is handed to a listener as well, and still reaches
// the terminal, file or pipe standard output went to. The editor shows them to its page.
//
// A line is handed over without its line end, at most kLongestLine bytes of it (the rest of a
// longer line is dropped, so a module that never ends a line cannot grow memory); a last line
// without an end is handed over when this object goes.
//
// Threads: made and destroyed on one thread; the listener is called on a thread of its own, one
// line at a time, and not after the destructor returns. Where the system cannot tap standard
// output (tapping() false) nothing is handed over.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace jhost {

namespace platform {
class StandardOutputTap;
}

class OutputLines {
 public:
  static constexpr std::size_t kLongestLine = 4096;

  explicit OutputLines(std::function<void(const std::string& line)> onLine);
  ~OutputLines();
  OutputLines(const OutputLines&) = delete;
  OutputLines& operator=(const OutputLines&) = delete;

  bool tapping() const;

 private:
  void take(const char* bytes, std::size_t size);

  std::function<void(const std::string&)> onLine_;
  std::string partial_;  // the tap's thread only
  bool cut_ = false;     // the tap's thread only: the line in partial_ was too long
  std::unique_ptr<platform::StandardOutputTap> tap_;  // last: its thread calls take
};

}  // namespace jhost
