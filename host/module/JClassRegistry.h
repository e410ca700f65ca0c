// The class registry: one per process (it lives in libjhost), filled by JObject::Register from
// each plug-in's static initialisation (JRegistrar.h). The host makes modules by cloning the
// prototypes. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JModuleObj.h"
#include "JObject.h"

class JClassRegistry {
 public:
  static JClassRegistry& instance();

  // Stores `prototype` under its className(), replacing an earlier one of that name.
  void add(std::unique_ptr<JObject> prototype);
  bool contains(const std::string& className) const;
  // Registered class names, sorted.
  std::vector<std::string> classNames() const;
  // Names of the registered classes that are modules.
  std::vector<std::string> moduleClassNames() const;
  // A new module cloned from the prototype; null when there is no such module class.
  std::unique_ptr<JModuleObj> makeModule(const std::string& className) const;
  // A new object cloned from the prototype; null when there is no such class.
  std::unique_ptr<JObject> makeObject(const std::string& className) const;
  void remove(const std::string& className);

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::shared_ptr<JObject>>> prototypes_;
};
