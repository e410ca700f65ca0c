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

template <class Call>
std::string attemptCall(const char* what, Call&& call) {
  std::string failure;
  try {
    call();
    return failure;
  } catch (JException* e) {
    failure = JException::adopt(e)->message();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty()) failure = "(no message)";
  JComponent::debug(std::string(what) + " failed: " + failure);
  return failure;
}

// `attemptCall` as a call into `module`: inside a JDebugScope with the module's name.
template <class Call>
std::string callModule(JModuleObj& module, const char* what, Call&& call) {
  JDebugScope scope(module.name());
  return attemptCall(what, std::forward<Call>(call));
}
