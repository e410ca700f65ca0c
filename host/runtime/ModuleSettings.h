// A module's settings as the "content" of its graph-file entry holds them: restoring a module
// from such an object with the checks a hand-written file needs, and the settings a class has.
//
// Which keys a class has is learnt by watching its readContent: the JObject persistence statics
// note each key asked for and the kind of value asked (JDictionary::keysRead). So a module needs
// no list of its own, and a key it reads is known whether or not a file holds it.
//
// Threads: the host thread (it calls into modules).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "JContent.h"
#include "JModuleObj.h"

namespace jhost {

struct SettingsRefusal {
  std::string key;  // empty: about the content as a whole
  std::string reason;
};

struct SettingsAdjustment {
  std::string key;
  std::string given;  // as the file wrote it
  std::string used;   // as the module keeps it
  // The given value lies inside the property's range, and the module took another all the
  // same (one of the values between that it does not take).
  bool insideRange = false;
};

struct ModuleSetting {
  std::string key;
  JDictionary::Kind kind;
  nlohmann::ordered_json defaultValue;  // what a module restored without the key keeps; null if it writes none
  bool ranged = false;                  // an integer property of this name gives a range short of every int
  int min = 0, max = 0;
  bool clampedOnLoad = false;           // a graph file's value outside the range is brought into it
};

class ModuleSettings {
 public:
  // Calls readContent of `module` with `content` (a JSON object) and checks what it made of it.
  // Refused, with the first problem: a key the module did not ask for (with the keys it did and
  // the nearest one), a value of another kind than the one asked for, a failing readContent.
  // Integers the module brought into range are listed in `adjusted` (the value it writes back
  // differs from the one given).
  static bool restore(JModuleObj& module, const nlohmann::ordered_json& content, SettingsRefusal* refusal,
                      std::vector<SettingsAdjustment>* adjusted);

  // The settings of `className` in the order its readContent asks for them; empty when the class
  // is not registered or asks for none. Fresh modules are restored to learn them, one with each
  // value just beyond a range: their debug lines go where the debug channel goes.
  static std::vector<ModuleSetting> settingsOf(const std::string& className);

  // "integer" or "text": the kind of value a key takes, as refusals and listings name it.
  static const char* kindName(JDictionary::Kind kind);
};

}  // namespace jhost
