#include "JObject.h"

#include <climits>
#include <cstdint>
#include <memory>

#include "JContent.h"
#include "JContentJson.h"
#include "JString.h"

void JObject::writeContent(JOutputStream& /*out*/) {}

void JObject::readContent(JDictionary& /*in*/) {}


const char* JObject::className() const { return "JObject"; }

JObject* JObject::clone() const { return new JObject(*this); }

void JObject::run() {}

// Register and getObject, the calls into the class registry, are in host/module/JRegistrar.cpp.

void JObject::putInteger(JOutputStream& out, const char* key, int value) { jhost::contentJson(out)[key] = value; }

int JObject::getInteger(JDictionary& in, const char* key, int defaultValue) {
  in.noteRead(key, JDictionary::Kind::integer);
  const auto& content = jhost::contentJson(in);
  if (!content.is_object()) return defaultValue;
  auto found = content.find(key);
  if (found == content.end()) return defaultValue;
  // A hand-edited file may hold any number: out-of-range ones are clamped, not wrapped.
  if (found->is_number_unsigned()) {
    auto value = found->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
  }
  if (found->is_number_integer()) {
    auto value = found->get<std::int64_t>();
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
  }
  return defaultValue;
}

void JObject::putObject(JOutputStream& out, const char* key, const JObject& object) {
  if (const auto* text = dynamic_cast<const JString*>(&object)) {
    jhost::contentJson(out)[key] = text->str();
    return;
  }
  // writeContent is not const; a clone writes the same settings without touching `object`.
  std::unique_ptr<JObject> copy(object.clone());
  JOutputStream inner;
  if (copy) copy->writeContent(inner);
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  entry["class"] = object.className();
  entry["content"] = jhost::contentJson(inner);
  jhost::contentJson(out)[key] = std::move(entry);
}
