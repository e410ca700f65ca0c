// JComponent::debug: the host's debug channel.
//
// Each call writes one line: the wall-clock time, the name of the module being called (when a
// module call is in progress on this thread) and the text. Lines go to stderr unless the host
// sends them to a file or a test captures them. Safe from any thread; lines never interleave.
#pragma once

#include <functional>
#include <string>

class JComponent {
 public:
  static void debug(const char* text);
  static void debug(const std::string& text) { debug(text.c_str()); }
};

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
  // Formats one line as it is written: "HH:MM:SS.mmm [module] text".
  static std::string format(const std::string& module, const std::string& text);
};

// Names the module whose operation runs on this thread while the scope lives; debug lines
// written meanwhile carry the name. Scopes nest.
class JDebugScope {
 public:
  explicit JDebugScope(const std::string& moduleName);
  ~JDebugScope();
  JDebugScope(const JDebugScope&) = delete;
  JDebugScope& operator=(const JDebugScope&) = delete;

  static std::string currentModule();

 private:
  std::string previous_;
};
