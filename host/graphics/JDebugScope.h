#pragma once

#include <memory>
#include <string>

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
