// JComponent::debug: the host's debug channel.
//
// Each call writes one line: the wall-clock time, the name of the module being called (when a
// module call is in progress on this thread) and the text. Lines go to stderr unless the host
// sends them to a file or a test captures them. Safe from any thread; lines never interleave.
#pragma once

#include <functional>
#include <memory>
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
//
// The host enters a scope around every call into a module, several per delivery, so a scope
// costs no allocation: given a string it keeps a pointer to it, which must stay valid (and
// unchanged) while the scope lives, as a module's own name does. A scope built from a
// temporary or from text keeps its own copy.
class JDebugScope {
 public:
  explicit JDebugScope(const std::string& moduleName);
  explicit JDebugScope(std::string&& moduleName);
  explicit JDebugScope(const char* moduleName);
  ~JDebugScope();
  JDebugScope(const JDebugScope&) = delete;
  JDebugScope& operator=(const JDebugScope&) = delete;

  // The name of the innermost scope of this thread; "" outside any.
  static std::string currentModule();

 private:
  void enter(const std::string* name);

  // The name, when the scope was given a temporary or text: held apart, so that the usual
  // scope (a module's own name) builds and destroys no string.
  std::unique_ptr<std::string> own_;
  const std::string* previous_ = nullptr;
};
