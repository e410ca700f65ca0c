// ModuleNameScope: the debug channel's scope (JDebugScope) as the host library's own hot paths
// enter it, inline: every broadcast and every delivery enters one, and a call out of line cost
// more than the scope itself. Library-internal: plug-ins use JDebugScope.
#pragma once

#include <string>

namespace jhost {

// The innermost scope's name on this thread, null outside any scope. A plain pointer: the
// scopes on the delivery path must not copy or allocate. On ELF it sits in the static TLS
// block, reached without a call into the dynamic loader (which cost as much as the rest of a
// scope): the host library comes with the program that links it, and the few bytes fit the
// loader's reserve even when a program opens it later. Defined in JDebugScope.cpp.
#if defined(__ELF__) && defined(__GNUC__)
__attribute__((tls_model("initial-exec")))
#endif
extern constinit thread_local const std::string* currentModuleName;

// Names `name` (which must outlive the scope unchanged, as a module's own name does) on debug
// lines written on this thread while the scope lives. Scopes nest, JDebugScope's among them.
class ModuleNameScope {
 public:
  explicit ModuleNameScope(const std::string& name) : previous_(currentModuleName) { currentModuleName = &name; }
  ~ModuleNameScope() { currentModuleName = previous_; }
  ModuleNameScope(const ModuleNameScope&) = delete;
  ModuleNameScope& operator=(const ModuleNameScope&) = delete;

 private:
  const std::string* const previous_;
};

}  // namespace jhost
