// The folder a graph runs in: its own file's folder, or the one --cwd names. run, check and
// render read the graph file and every other path of the command line first, then move there,
// so that what a graph names by a relative path (the tracker's profile, a recording, a
// replayer's file) is found, and checked, beside the graph wherever jhost was started.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace jhost {

// --cwd DIR of run, check and render: run in DIR instead of the graph file's folder.
void addFolderOption(CLI::App& command, std::string& folder);

// Makes `folder` (empty: the folder of the file `graph`) the process's current folder. False,
// with the reason in `problem` ("cannot run in the folder 'x': ..."), when it cannot.
bool enterGraphFolder(const std::string& graph, const std::string& folder, std::string* problem);

// `path` as an absolute path from the current folder, for a path of the command line that is
// used after enterGraphFolder (a picture to write, a file to save to).
std::string absoluteFromHere(const std::string& path);

}  // namespace jhost
