// The keyed content a module reads back from a graph file, keys in the order written,
// and the keys the module asked for. Modules only see the JObject persistence statics.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "JObject.h"

class JDictionary {
 public:
  // What a module asked the dictionary for while it read its settings, in asking order: the
  // graph file loader refuses keys that no module asked for, or that hold another kind of value.
  enum class Kind { integer, object };
  struct KeyRead {
    std::string key;
    Kind kind;
  };

  JDictionary() = default;
  explicit JDictionary(nlohmann::ordered_json content) : content_(std::move(content)) {}
  JDictionary(const JDictionary&) = delete;
  JDictionary& operator=(const JDictionary&) = delete;

  const nlohmann::ordered_json& content() const { return content_; }
  // Keeps an object restored by JObject::getObject alive as long as the dictionary.
  JObject* keep(std::unique_ptr<JObject> object);

  // Called by the JObject persistence statics; a key asked for twice is noted once.
  void noteRead(const char* key, Kind kind);
  const std::vector<KeyRead>& keysRead() const { return keysRead_; }

 private:
  nlohmann::ordered_json content_ = nlohmann::ordered_json::object();
  std::vector<std::unique_ptr<JObject>> kept_;
  std::vector<KeyRead> keysRead_;
};
