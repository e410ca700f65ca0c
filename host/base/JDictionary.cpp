/*
 * Notes the keys a module asks for and owns the objects restored for it.
 */
#include "JDictionary.h"

void JDictionary::noteRead(const char* key, Kind kind) {
  for (const KeyRead& read : keysRead_) {
    if (read.key == key) return;
  }
  keysRead_.push_back({key, kind});
}

JObject* JDictionary::keep(std::unique_ptr<JObject> object) {
  kept_.push_back(std::move(object));
  return kept_.back().get();
}
