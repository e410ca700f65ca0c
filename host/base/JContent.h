// JOutputStream and JDictionary: the keyed content a module writes to and reads from a graph
// file. Keys keep the order in which they were written.
//
// The runtime turns them into JSON; modules only see the JObject persistence statics.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "JObject.h"

class JOutputStream {
 public:
  JOutputStream() = default;
  // Content written so far, in writing order.
  const nlohmann::ordered_json& content() const { return content_; }
  nlohmann::ordered_json& content() { return content_; }

 private:
  nlohmann::ordered_json content_ = nlohmann::ordered_json::object();
};

class JDictionary {
 public:
  JDictionary() = default;
  explicit JDictionary(nlohmann::ordered_json content) : content_(std::move(content)) {}
  JDictionary(const JDictionary&) = delete;
  JDictionary& operator=(const JDictionary&) = delete;

  const nlohmann::ordered_json& content() const { return content_; }
  // Keeps an object restored by JObject::getObject alive as long as the dictionary.
  JObject* keep(std::unique_ptr<JObject> object);

 private:
  nlohmann::ordered_json content_ = nlohmann::ordered_json::object();
  std::vector<std::unique_ptr<JObject>> kept_;
};
