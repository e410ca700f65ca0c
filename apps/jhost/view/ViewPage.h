// The files of the live page (page/ in the source tree), built into the program.
#pragma once

#include <string>
#include <vector>

namespace jhost {

struct ViewPageFile {
  std::string name;  // "index.html", "view.js", "plot.js"
  std::string type;  // its content type
  std::string text;
};

const std::vector<ViewPageFile>& viewPageFiles();

}  // namespace jhost
