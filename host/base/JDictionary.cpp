/*
 * Backs a dictionary with JSON content that each constructor makes non-null, and keeps a list of
 * the keys read.
 */
#include "JDictionary.h"

#include "JContentJson.h"

JDictionary::JDictionary() : content_(std::make_unique<JDictionaryContent>()) {}

JDictionary::JDictionary(const JOutputStream& written)
    : content_(std::make_unique<JDictionaryContent>(JDictionaryContent{jhost::contentJson(written)})) {}

JDictionary::JDictionary(std::unique_ptr<JDictionaryContent> content)
    : content_(content ? std::move(content) : std::make_unique<JDictionaryContent>()) {}

JDictionary::~JDictionary() = default;

void JDictionary::noteRead(const char* key, Kind kind) {
  for (const KeyRead& read : keysRead_) {
    // The first read fixes a key's kind; later reads add nothing.
    if (read.key == key) return;
  }
  keysRead_.push_back({key, kind});
}

JObject* JDictionary::keep(std::unique_ptr<JObject> object) {
  kept_.push_back(std::move(object));
  // kept_ still owns the object, so callers must not delete it.
  return kept_.back().get();
}
