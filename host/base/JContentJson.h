// The host's side of module settings: the JSON behind JOutputStream and JDictionary. The
// runtime (graph files), the persistence statics and tests include it; no contract header does,
// so plug-ins never see the JSON library.
#pragma once

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "JDictionary.h"
#include "JOutputStream.h"

struct JOutputContent {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
};

struct JDictionaryContent {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
};

namespace jhost {

// What a module wrote.
inline nlohmann::ordered_json& contentJson(JOutputStream& out) { return out.content().json; }
inline const nlohmann::ordered_json& contentJson(const JOutputStream& out) { return out.content().json; }
// What a dictionary holds.
inline const nlohmann::ordered_json& contentJson(const JDictionary& in) { return in.content().json; }

// A dictionary over `json`, for the host and tests: JJsonDictionary settings(json).
class JJsonDictionary : public JDictionary {
 public:
  explicit JJsonDictionary(nlohmann::ordered_json json)
      : JDictionary(std::make_unique<JDictionaryContent>(JDictionaryContent{std::move(json)})) {}
};

}  // namespace jhost
