// PathSettings: which settings of the shipped modules name a file or a device, and what an
// editor's page may set them to.
//
// A page may not reach outside the graph's folder: a recorder writes its file, a replayer
// reads and sends on what its file holds, so both must name a file inside the folder. A serial
// port names a device: a character device or pipe anywhere (/dev/ttyUSB0), or something inside
// the folder (the simulated tracker's link), never a regular file elsewhere. The plug-in
// folders and the debug file are command-line options only and have no setting at all.
//
// Threads: any (it looks at the file system, not at modules).
#pragma once

#include <string>

#include "EditorFolder.h"

namespace jhost {

// Why the page may not give setting `key` of class `className` the value `value`; "" when it
// may (also for every setting that names no path).
std::string pathSettingRefusal(const EditorFolder& folder, const std::string& className, const std::string& key,
                               const std::string& value);

}  // namespace jhost
