// Graph files: a graph of modules and links saved as JSON (format in docs/graph-file.md).
//
//   {"format": "jhost-graph", "version": 1,
//    "modules": [{"name": "t", "class": "JTimerObj", "position": [40, 60],
//                 "content": {"period": 100}}],
//    "links": [{"from": "t.0", "to": "p.in-0"}]}
//
// Loading builds every module by cloning the registered prototype, restores it with
// readContent, makes the links, and then calls startup on each new module in file order. A bad
// file (not JSON, missing fields, unknown class, unknown module or port, duplicate name, a
// refused link, a content key the module does not read or of the wrong kind) throws GraphFileError naming the file, the place and the reason, and leaves the
// runtime as it was.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "Runtime.h"

namespace jhost {

class GraphFileError : public std::runtime_error {
 public:
  // what(): "<file>: <place>: <reason>"
  GraphFileError(const std::string& file, const std::string& place, const std::string& reason);
  const std::string& file() const { return file_; }
  const std::string& place() const { return place_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string file_, place_, reason_;
};

// What a load checks beyond the file itself.
struct GraphLoadChecks {
  // The files the modules will read when they start (JModuleNeeds): one a module cannot work
  // without refuses the load, naming the folder it was looked for in; one it runs on without is
  // a warning. A check always looks; a load that builds a graph to edit need not.
  bool files = false;
};

class GraphFile {
 public:
  // A setting that a module brought into its range adds one line "<file>: <place>: 9 is out of
  // range, 1 used" to `warnings` (when given) once the whole file has loaded.
  static void load(const std::string& path, Runtime& runtime, std::vector<std::string>* warnings = nullptr);
  // `fileName` is only used in error messages.
  static void loadText(const std::string& text, const std::string& fileName, Runtime& runtime,
                       std::vector<std::string>* warnings = nullptr, const GraphLoadChecks& checks = {});
  // Loads as load() does without starting any module, and goes on after a refused module or
  // link to name the others too (a link to a refused module is not counted again). Every problem,
  // in file order; none when the graph was built into `runtime`, whose modules then wait unstarted.
  static std::vector<GraphFileError> check(const std::string& path, Runtime& runtime,
                                            std::vector<std::string>* warnings = nullptr);
  static std::vector<GraphFileError> checkText(const std::string& text, const std::string& fileName,
                                                Runtime& runtime, std::vector<std::string>* warnings = nullptr);
  static std::string saveText(Runtime& runtime);
  // Throws GraphFileError when the file cannot be written.
  static void save(const std::string& path, Runtime& runtime);

  // The whole file, or a GraphFileError at "file" (missing, unreadable, a folder). For a caller
  // that reads the file in one folder and loads it in another (loadText).
  static std::string readFile(const std::string& path);
};

}  // namespace jhost
