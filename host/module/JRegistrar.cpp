// The base's calls into the class registry live here, in the module layer, so that the base
// (host/base) depends on nothing above it.
#include <memory>

#include "JClassRegistry.h"
#include "JContent.h"
#include "JContentJson.h"
#include "JObject.h"
#include "JString.h"

char* JObject::Register() {
  std::unique_ptr<JObject> prototype(clone());
  if (prototype) JClassRegistry::instance().add(std::move(prototype));
  // The contract answers a char*; the name is the class's static text and callers only read it.
  return const_cast<char*>(className());
}

JObject* JObject::getObject(JDictionary& in, const char* key) {
  in.noteRead(key, JDictionary::Kind::object);
  const auto& content = jhost::contentJson(in);
  if (!content.is_object()) return nullptr;
  auto found = content.find(key);
  if (found == content.end()) return nullptr;
  if (found->is_string()) return in.keep(std::make_unique<JString>(JString::fromStd(found->get<std::string>())));
  if (!found->is_object()) return nullptr;
  auto className = found->find("class");
  if (className == found->end() || !className->is_string()) return nullptr;
  std::unique_ptr<JObject> object = JClassRegistry::instance().makeObject(className->get<std::string>());
  if (!object) return nullptr;
  auto inner = found->find("content");
  jhost::JJsonDictionary settings(inner != found->end() && inner->is_object() ? *inner : nlohmann::ordered_json::object());
  object->readContent(settings);
  return in.keep(std::move(object));
}
