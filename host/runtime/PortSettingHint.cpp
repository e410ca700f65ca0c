/*
 * Finds by trial which integer setting, raised above its current value, gives a module a port:
 * find() restores a fresh probe with each candidate value and asks ModuleGraph::resolvePort for
 * the port. Setting tables are kept per class and answers per module, side and port, so that a
 * repeated question needs no new probes. reason() words the result.
 */
#include "PortSettingHint.h"

#include <algorithm>
#include <memory>

#include "JClassRegistry.h"
#include "ModuleGraph.h"

namespace jhost {

using Json = nlohmann::ordered_json;

// The reference stays valid while other classes are added, since a std::map does not move its
// elements.
const std::vector<ModuleSetting>& PortSettingFinder::settingsOf(const std::string& className) {
  auto found = settings_.find(className);
  if (found == settings_.end()) found = settings_.emplace(className, ModuleSettings::settingsOf(className)).first;
  return found->second;
}

std::optional<PortSettingHint> PortSettingFinder::find(const std::string& moduleName, const std::string& className,
                                                       const Json& content, bool input, const std::string& port) {
  // The key holds neither class nor content, so a kept answer fits only while the module's name
  // stands for the same two.
  const auto key = std::make_tuple(moduleName, input, port);
  if (auto known = found_.find(key); known != found_.end()) return known->second;
  if (modulesAsked_.count(moduleName) == 0) {
    // Only a new name is turned away at the limit; modules already counted can still be asked
    // about.
    if (static_cast<int>(modulesAsked_.size()) >= kMostModules) return std::nullopt;
    modulesAsked_[moduleName] = true;
  }
  std::optional<PortSettingHint> answer;
  for (const ModuleSetting& setting : settingsOf(className)) {
    if (!setting.ranged || setting.kind != JDictionary::Kind::integer) continue;
    int current = setting.defaultValue.is_number_integer() ? setting.defaultValue.get<int>() : setting.min;
    if (auto given = content.find(setting.key); given != content.end() && given->is_number_integer()) {
      const long long value = given->get<long long>();
      // With a range of 1 to 8, a given 20 counts as 8, which leaves no larger value to try.
      current = static_cast<int>(std::clamp<long long>(value, setting.min, setting.max));
    }
    // Added as long long, so that a current value near the int limit cannot overflow.
    const int last = static_cast<int>(std::min<long long>(setting.max, static_cast<long long>(current) + kMostTries));
    // Tried in rising order, so the first value that works is the smallest.
    for (int value = current + 1; value <= last && !answer; ++value) {
      std::unique_ptr<JModuleObj> probe = JClassRegistry::instance().makeModule(className);
      if (!probe) return std::nullopt;
      Json changed = content.is_object() ? content : Json::object();
      changed[setting.key] = value;
      SettingsRefusal refusal;
      std::vector<SettingsAdjustment> adjusted;
      const bool restored = ModuleSettings::restore(*probe, changed, &refusal, &adjusted);
      if (restored && ModuleGraph::resolvePort(*probe, input, port) >= 0) answer = PortSettingHint{setting.key, value, current};
    }
    if (answer) break;
  }
  // An empty answer is kept too, which saves repeating a fruitless search.
  found_[key] = answer;
  return answer;
}

std::string PortSettingFinder::reason(const std::string& moduleName, bool input, const std::vector<std::string>& ports,
                                      const PortSettingHint& hint) {
  const std::string side = input ? "input" : "output";
  constexpr std::size_t kMostNamed = 8;
  std::string named;
  for (std::size_t i = 0; i < ports.size() && i < kMostNamed; ++i) {
    // Three ports read "'a', 'b' and 'c'"; ten read as eight with commas, then " and 2 more".
    named += (i == 0 ? "" : i + 1 == ports.size() ? " and " : ", ") + ("'" + ports[i] + "'");
  }
  if (ports.size() > kMostNamed) named += " and " + std::to_string(ports.size() - kMostNamed) + " more";
  const bool several = ports.size() > 1;
  return "'" + moduleName + "' has no " + side + (several ? "s " : " ") + named + ": " + (several ? "they need" : "it needs") +
         " \"" + hint.key + "\": " + std::to_string(hint.needed) + " or more; it is " + std::to_string(hint.current);
}

}  // namespace jhost
