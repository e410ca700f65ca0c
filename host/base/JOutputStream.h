// The keyed content a module writes for a graph file, keys in the order written. The
// runtime turns it into JSON; modules only see the JObject persistence statics.
#pragma once

#include <nlohmann/json.hpp>

class JOutputStream {
 public:
  JOutputStream() = default;
  // Content written so far, in writing order.
  const nlohmann::ordered_json& content() const { return content_; }
  nlohmann::ordered_json& content() { return content_; }

 private:
  nlohmann::ordered_json content_ = nlohmann::ordered_json::object();
};
