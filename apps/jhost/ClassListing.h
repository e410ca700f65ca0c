// The text of `jhost classes`: each registered module class with the ports and properties of a
// fresh clone.
#pragma once

#include <string>
#include <vector>

class JModuleObj;

namespace jhost {

// One class:
//   JTimerObj
//     in   0  enable  integer
//     out  0  tick    integer
//     property  period = 100  (1 to 60000)
//     setting   period  integer  default 100  (1 to 60000)
// A class whose clone fails, or whose queries throw, is listed with the reason instead of what
// could not be read.
std::string describeModuleClass(const std::string& className);

// The same for one module of the class as it stands (its ports follow its settings).
std::string describeModule(const std::string& className, JModuleObj& module);

// The "setting" lines: each key the class reads from a graph file with its kind, the value a
// module restored without it keeps, and the range of the property of that name. A range that a
// file's value is not brought into is said so.
std::string describeSettings(const std::string& className);

// Every registered module class, in name order, one description after another.
std::string describeModuleClasses(const std::vector<std::string>& classNames);

}  // namespace jhost
