// The host's debug channel: where the lines of JComponent::debug go.
//
// Each line carries the wall-clock time, the name of the module being called (when a module call
// is in progress on this thread, see JDebugScope) and the text. Lines go to stderr unless the
// host sends them to a file or a test captures them. Safe from any thread; lines never
// interleave.
#pragma once

#include <functional>
#include <string>

class JDebugChannel {
 public:
  using Sink = std::function<void(const std::string& module, const std::string& text)>;

  // Lines go to stderr (the default).
  static void toStderr();
  // Lines are appended to `path`; false (and unchanged) when it cannot be opened.
  static bool toFile(const std::string& path);
  // Lines go to `sink` (with module name and text apart) instead of any stream. The sink is
  // called under the channel's lock, one line at a time; it must not write debug lines itself.
  static void capture(Sink sink);
  // Writes one line: `text` named by the innermost JDebugScope of this thread. What
  // JComponent::debug does.
  static void write(const char* text);
  // Formats one line as it is written: "HH:MM:SS.mmm [module] text".
  static std::string format(const std::string& module, const std::string& text);
};
