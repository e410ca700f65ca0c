// The text of `jhost classes`: each registered module class with the ports and properties of a
// fresh clone.
#pragma once

#include <string>
#include <vector>

// One class:
//   JTimerObj
//     in   0  enable  integer
//     out  0  tick    integer
//     property  period = 100  (1 to 60000)
// A class whose clone fails, or whose queries throw, is listed with the reason instead of what
// could not be read.
std::string describeModuleClass(const std::string& className);

// Every registered module class, in name order, one description after another.
std::string describeModuleClasses(const std::vector<std::string>& classNames);
