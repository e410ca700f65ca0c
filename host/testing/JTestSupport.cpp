/*
 * Polls conditions against a steady-clock deadline and adds default-built test modules to the
 * class registry.
 */
#include "JTestSupport.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "JClassRegistry.h"
#include "JContent.h"
#include "JException.h"
#include "JInteger.h"

namespace jtest {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    // One last check after the deadline, so a condition that came true since the previous check
    // still counts, even with a zero timeout.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void registerTestModules() {
  JClassRegistry::instance().add(std::make_unique<JTestSourceObj>());
  JClassRegistry::instance().add(std::make_unique<JTestSinkObj>());
}

}  // namespace jtest
