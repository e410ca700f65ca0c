// Which setting would give a module a port that a link names but the module does not have: the
// tracker has "x-2" only with "numberSensors" 2 or more, a printer "int-6" only with "integers"
// 7 or more. A graph file's check then says what to change instead of listing the ports that are.
//
// Threads: the host thread (it makes and restores modules).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "ModuleSettings.h"

namespace jhost {

struct PortSettingHint {
  std::string key;  // the setting
  int needed = 0;   // the smallest value above the current one that gives the port
  int current = 0;  // the value the module has
};

class PortSettingFinder {
 public:
  // Values tried above the current one, per setting: the port counts of the shipped classes
  // grow with settings of at most 128.
  static constexpr int kMostTries = 128;
  // Modules of one file that are asked about at all: a file full of wrong links costs no more.
  static constexpr int kMostModules = 32;

  // The setting of `className` (restored from `content`) whose larger value adds the port `port`
  // (a tag or a number) on the given side; none when no ranged integer setting does. Fresh
  // modules are made and restored to find out, at most kMostTries per setting.
  std::optional<PortSettingHint> find(const std::string& moduleName, const std::string& className,
                                      const nlohmann::ordered_json& content, bool input, const std::string& port);

  // "'tracker' has no output 'x-2': it needs \"numberSensors\": 2 or more; it is 1", or with several
  // ports "... no outputs 'x-2', 'y-2': they need ...".
  static std::string reason(const std::string& moduleName, bool input, const std::vector<std::string>& ports,
                            const PortSettingHint& hint);

 private:
  const std::vector<ModuleSetting>& settingsOf(const std::string& className);

  std::map<std::string, std::vector<ModuleSetting>> settings_;
  std::map<std::tuple<std::string, bool, std::string>, std::optional<PortSettingHint>> found_;
  std::map<std::string, bool> modulesAsked_;
};

}  // namespace jhost
