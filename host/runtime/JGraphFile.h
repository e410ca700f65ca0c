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
// refused link) throws JGraphFileError naming the file, the place and the reason, and leaves the
// runtime as it was.
#pragma once

#include <stdexcept>
#include <string>

#include "JRuntime.h"

class JGraphFileError : public std::runtime_error {
 public:
  // what(): "<file>: <place>: <reason>"
  JGraphFileError(const std::string& file, const std::string& place, const std::string& reason);
  const std::string& file() const { return file_; }
  const std::string& place() const { return place_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string file_, place_, reason_;
};

class JGraphFile {
 public:
  static void load(const std::string& path, JRuntime& runtime);
  // `fileName` is only used in error messages.
  static void loadText(const std::string& text, const std::string& fileName, JRuntime& runtime);
  static std::string saveText(JRuntime& runtime);
  // Throws JGraphFileError when the file cannot be written.
  static void save(const std::string& path, JRuntime& runtime);
};
