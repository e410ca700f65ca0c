/*
 * Debug lines find their module through one thread-local pointer. A scope saves the pointer it
 * finds, installs its own name and restores the saved one on destruction, so scopes must end in
 * reverse order of creation.
 */
#include "JDebugScope.h"

#include <utility>

#include "ModuleNameScope.h"

constinit thread_local const std::string* jhost::currentModuleName = nullptr;  // ModuleNameScope.h

using jhost::currentModuleName;

JDebugScope::JDebugScope(const std::string& moduleName) { enter(&moduleName); }

JDebugScope::JDebugScope(std::string&& moduleName) : own_(std::make_unique<std::string>(std::move(moduleName))) {
  enter(own_.get());
}

JDebugScope::JDebugScope(const char* moduleName)
    : own_(std::make_unique<std::string>(moduleName != nullptr ? moduleName : "")) {
  enter(own_.get());
}

void JDebugScope::enter(const std::string* name) {
  previous_ = currentModuleName;
  currentModuleName = name;
}

JDebugScope::~JDebugScope() { currentModuleName = previous_; }

// Returns a copy, so the result stays valid after the scope ends.
std::string JDebugScope::currentModule() {
  const std::string* name = currentModuleName;
  return name != nullptr ? *name : std::string();
}
