/*
 * Restores a module from a JSON object and checks the outcome, and works out what settings a class
 * has by trying it on modules made for the purpose. Both paths run readContent against a
 * JJsonDictionary, take the keys and kinds it recorded, then have the module write its content
 * back to see which values it really kept. Reads, writes and property queries go through
 * Runtime::callModule, whose non-empty result is the reason a call failed. The keys recorded exist
 * only after readContent has run, so each check follows that call.
 */
#include "ModuleSettings.h"

#include <climits>
#include <memory>

#include "JClassRegistry.h"
#include "ClosestName.h"
#include "JContentJson.h"
#include "JIntegerProperty.h"
#include "Runtime.h"

namespace jhost {

using Json = nlohmann::ordered_json;

namespace {

// A value quoted in a refusal stays short, whatever the file holds.
std::string quoted(const Json& value) {
  // Counted on the dumped JSON, quotes included: 60 bytes are shown whole, 61 become the first 60
  // plus "...".
  constexpr std::size_t kLongest = 60;
  const std::string text = value.dump();
  return text.size() <= kLongest ? text : text.substr(0, kLongest) + "...";
}

bool takesKind(const Json& value, JDictionary::Kind kind) {
  if (kind == JDictionary::Kind::integer) return value.is_number_integer();
  // getObject restores a text, or an object written by putObject: its class and its content.
  if (value.is_string()) return true;
  // An object passes only if its "class" is a string naming a registered class; numbers, booleans,
  // arrays and null are refused here.
  if (!value.is_object()) return false;
  auto className = value.find("class");
  return className != value.end() && className->is_string() &&
         JClassRegistry::instance().contains(className->get<std::string>());
}

std::string keyList(const std::vector<JDictionary::KeyRead>& reads) {
  std::string text;
  for (const auto& read : reads) text += (text.empty() ? "" : ", ") + read.key;
  return text;
}

// What `module` writes of its settings, or an empty object when writeContent fails.
Json written(JModuleObj& module) {
  JOutputStream out;
  const std::string failure = Runtime::callModule(module, "writeContent", [&] { module.writeContent(out); });
  // After a failure callers find no key in the empty object, so restore reports no adjustments and
  // settingsOf leaves the default values null.
  return failure.empty() ? contentJson(out) : Json::object();
}

}  // namespace

const char* ModuleSettings::kindName(JDictionary::Kind kind) {
  return kind == JDictionary::Kind::integer ? "integer" : "text";
}

// The module has read the content before any key or kind is checked, so a false return does not
// mean it is unchanged. Checking stops at the first problem in the content's own order.
bool ModuleSettings::restore(JModuleObj& module, const Json& content, SettingsRefusal* refusal,
                              std::vector<SettingsAdjustment>* adjusted) {
  JJsonDictionary dictionary(content);
  const std::string failure = Runtime::callModule(module, "readContent", [&] { module.readContent(dictionary); });
  if (!failure.empty()) {
    *refusal = {"", failure};
    return false;
  }
  const std::vector<JDictionary::KeyRead>& reads = dictionary.keysRead();
  std::vector<std::string> known;
  for (const auto& read : reads) known.push_back(read.key);

  for (const auto& item : content.items()) {
    const JDictionary::KeyRead* read = nullptr;
    for (const auto& r : reads) {
      // No break: if a key were recorded twice, the last record's kind would decide.
      if (r.key == item.key()) read = &r;
    }
    if (read == nullptr) {
      std::string reason = std::string("unknown key for ") + module.className() + didYouMean(item.key(), known);
      reason += reads.empty() ? std::string("; it has no settings") : "; its keys are " + keyList(reads);
      *refusal = {item.key(), reason};
      return false;
    }
    if (!takesKind(item.value(), read->kind)) {
      *refusal = {item.key(), std::string("must be ") + (read->kind == JDictionary::Kind::integer ? "an integer" : "a text") +
                                  ", not " + quoted(item.value())};
      return false;
    }
  }

  // A null `adjusted` skips writing the module back altogether.
  if (adjusted != nullptr) {
    const Json kept = written(module);
    JArray properties;
    for (const auto& read : reads) {
      if (read.kind != JDictionary::Kind::integer) continue;
      auto given = content.find(read.key);
      auto used = kept.find(read.key);
      // A key the file left out, or one the module does not write back as an integer, gives
      // nothing to compare.
      if (given == content.end() || used == kept.end() || !used->is_number_integer()) continue;
      if (*given == *used) continue;
      SettingsAdjustment adjustment{read.key, given->dump(), used->dump()};
      // A value inside the property's range that the module still would not take (a baud
      // rate that is no standard one) is not "out of range".
      if (properties.size() == 0) Runtime::callModule(module, "getProperties", [&] { properties = module.getProperties(); });
      for (int i = 0; i < properties.size(); ++i) {
        auto* integer = dynamic_cast<JIntegerProperty*>(&properties[i]);
        if (integer == nullptr || integer->getName().str() != read.key || !given->is_number_integer()) continue;
        const long long value = given->get<long long>();
        // With a range of 0 to 100, a given 70 kept as 50 is inside the range, while a given 120
        // kept as 100 is not.
        adjustment.insideRange = value >= integer->min && value <= integer->max;
      }
      adjusted->push_back(adjustment);
    }
  }
  return true;
}

std::vector<ModuleSetting> ModuleSettings::settingsOf(const std::string& className) {
  std::unique_ptr<JModuleObj> module = JClassRegistry::instance().makeModule(className);
  if (!module) return {};
  // Reading an empty object still records each key asked for, and leaves the module with the
  // values it uses when a key is absent.
  JJsonDictionary empty(Json::object());
  JModuleObj& m = *module;
  Runtime::callModule(m, "readContent", [&] { m.readContent(empty); });
  const Json defaults = written(m);

  JArray properties;
  Runtime::callModule(m, "getProperties", [&] { properties = m.getProperties(); });

  std::vector<ModuleSetting> settings;
  for (const auto& read : empty.keysRead()) {
    ModuleSetting setting{read.key, read.kind, nullptr};
    auto found = defaults.find(read.key);
    if (found != defaults.end()) setting.defaultValue = *found;
    for (int i = 0; i < properties.size(); ++i) {
      auto* integer = dynamic_cast<JIntegerProperty*>(&properties[i]);
      if (integer == nullptr || integer->getName().str() != read.key) continue;
      setting.ranged = true;
      setting.min = integer->min;
      setting.max = integer->max;
    }
    if (setting.ranged && read.kind == JDictionary::Kind::integer) {
      // Does a file's value beyond the range stay as given? Ask a fresh module.
      bool kept = true;
      int probed = 0;
      // Computed as long long so that one below INT_MIN or above INT_MAX cannot overflow. A range
      // of 0 to 100 probes -1 and 101; 0 to INT_MAX probes just -1.
      for (long long beyond : {static_cast<long long>(setting.min) - 1, static_cast<long long>(setting.max) + 1}) {
        if (beyond < INT_MIN || beyond > INT_MAX) continue;
        ++probed;
        // One module for each probe, so the first value cannot influence what the second leaves
        // behind.
        std::unique_ptr<JModuleObj> probe = JClassRegistry::instance().makeModule(className);
        if (!probe) continue;
        JJsonDictionary in(Json{{read.key, beyond}});
        JModuleObj& p = *probe;
        Runtime::callModule(p, "readContent", [&] { p.readContent(in); });
        const Json back = written(p);
        auto value = back.find(read.key);
        // Both sides must come back unchanged: if -1 is kept but 101 returns as 100, the setting
        // counts as clamped. A key missing from what is written back counts as not kept too.
        kept = kept && value != back.end() && *value == Json(beyond);
      }
      setting.clampedOnLoad = !kept;
      // A range of every 32-bit integer limits nothing.
      if (probed == 0) setting.ranged = false;
    }
    settings.push_back(std::move(setting));
  }
  return settings;
}

}  // namespace jhost
