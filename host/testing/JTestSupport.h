// Test support shared by every test folder: waiting on a condition with a deadline, and, through
// the headers it includes, modules that feed and record link values and the debug capture.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DebugCapture.h"
#include "JAddObj.h"
#include "JComponent.h"
#include "JContent.h"  // tests of writeContent/readContent build streams and dictionaries
#include "JLinkObj.h"
#include "JTestSinkObj.h"
#include "JTestSourceObj.h"

namespace jtest {

// Polls `condition` (about every millisecond) until it holds or `timeout` passes; true when it
// held. For waiting on another thread's progress; never a fixed sleep.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Registers JTestSourceObj and JTestSinkObj (default port types) with the class registry, so
// that graph files and the runtime's create can make them. Safe to call more than once.
void registerTestModules();

}  // namespace jtest
