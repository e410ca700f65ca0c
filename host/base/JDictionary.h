// The keyed content a module reads back from a graph file, keys in the order written, and the
// keys the module asked for. Modules only see the JObject persistence statics. The host makes
// and reads dictionaries over JSON through JContentJson.h, which no contract header includes:
// a plug-in does not depend on the JSON library the host is built with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "JObject.h"

class JOutputStream;
struct JDictionaryContent;  // JContentJson.h

class JDictionary {
 public:
  // What a module asked the dictionary for while it read its settings, in asking order: the
  // graph file loader refuses keys that no module asked for, or that hold another kind of value.
  enum class Kind { integer, object };
  struct KeyRead {
    std::string key;
    Kind kind;
  };

  // No keys.
  JDictionary();
  // What `written` holds: a module's settings read back as they were written.
  explicit JDictionary(const JOutputStream& written);
  // Over `content` (JContentJson.h).
  explicit JDictionary(std::unique_ptr<JDictionaryContent> content);
  ~JDictionary();
  JDictionary(const JDictionary&) = delete;
  JDictionary& operator=(const JDictionary&) = delete;

  const JDictionaryContent& content() const { return *content_; }
  // Keeps an object restored by JObject::getObject alive as long as the dictionary.
  JObject* keep(std::unique_ptr<JObject> object);

  // Called by the JObject persistence statics; a key asked for twice is noted once.
  void noteRead(const char* key, Kind kind);
  const std::vector<KeyRead>& keysRead() const { return keysRead_; }

 private:
  std::unique_ptr<JDictionaryContent> content_;
  std::vector<std::unique_ptr<JObject>> kept_;
  std::vector<KeyRead> keysRead_;
};
