// Calls into module code that may throw: a JException* (which the caller owns and deletes) or
// a std::exception. Whatever escapes is caught, written to the debug channel as
// "<what> failed: <message>", and its message returned; "" when the call returned normally.
// Templates, so that the hot paths (every broadcast and every delivery) build no std::function.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "JComponent.h"
#include "JException.h"
#include "JModuleObj.h"
#include "ModuleNameScope.h"

namespace jhost {

// Writes "<what> failed: <failure>" to the debug channel and returns the failure.
inline std::string reportFailure(const char* what, std::string failure) {
  if (failure.empty()) failure = "(no message)";
  JComponent::debug(std::string(what) + " failed: " + failure);
  return failure;
}

template <class Call>
std::string attemptCall(const char* what, Call&& call) {
  try {
    call();
    return std::string();
  } catch (JException* e) {
    return reportFailure(what, JException::adopt(e)->message());
  } catch (const std::exception& e) {
    return reportFailure(what, e.what());
  }
}

// `attemptCall` for the hot paths, which need no message: true when the call returned normally.
// Always inline: out of line it cost a delivery a call and its registers' saving once more.
template <class Call>
[[gnu::always_inline]] inline bool guardedCall(const char* what, Call&& call) {
  try {
    call();
    return true;
  } catch (JException* e) {
    reportFailure(what, JException::adopt(e)->message());
  } catch (const std::exception& e) {
    reportFailure(what, e.what());
  }
  return false;
}

// `attemptCall` as a call into `module`: inside a debug scope with the module's name.
template <class Call>
std::string callModule(JModuleObj& module, const char* what, Call&& call) {
  const ModuleNameScope scope(module.name());
  return attemptCall(what, std::forward<Call>(call));
}

}  // namespace jhost
