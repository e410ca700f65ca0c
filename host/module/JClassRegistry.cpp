#include "JClassRegistry.h"

#include <algorithm>

JClassRegistry& JClassRegistry::instance() {
  // Never destroyed: plug-ins unloaded at exit may still hold prototypes of their classes.
  static JClassRegistry* registry = new JClassRegistry;
  return *registry;
}

void JClassRegistry::add(std::unique_ptr<JObject> prototype) {
  if (!prototype) return;
  std::string name = prototype->className();
  std::shared_ptr<JObject> shared(std::move(prototype));
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : prototypes_) {
    if (entry.first == name) {
      entry.second = std::move(shared);
      return;
    }
  }
  prototypes_.emplace_back(std::move(name), std::move(shared));
}

bool JClassRegistry::contains(const std::string& className) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(prototypes_.begin(), prototypes_.end(),
                     [&](const auto& entry) { return entry.first == className; });
}

std::vector<std::string> JClassRegistry::classNames() const {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : prototypes_) names.push_back(entry.first);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> JClassRegistry::moduleClassNames() const {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : prototypes_) {
      if (dynamic_cast<const JModuleObj*>(entry.second.get()) != nullptr) names.push_back(entry.first);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<JObject> JClassRegistry::makeObject(const std::string& className) const {
  std::shared_ptr<JObject> prototype;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : prototypes_) {
      if (entry.first == className) prototype = entry.second;
    }
  }
  // Cloned outside the lock: a prototype's copy constructor is module code, and the shared
  // pointer keeps it alive even if a plug-in replaces it meanwhile.
  if (!prototype) return nullptr;
  return std::unique_ptr<JObject>(prototype->clone());
}

std::unique_ptr<JModuleObj> JClassRegistry::makeModule(const std::string& className) const {
  std::unique_ptr<JObject> object = makeObject(className);
  auto* module = dynamic_cast<JModuleObj*>(object.get());
  if (module == nullptr) return nullptr;
  object.release();
  return std::unique_ptr<JModuleObj>(module);
}

void JClassRegistry::remove(const std::string& className) {
  std::shared_ptr<JObject> removed;  // destroyed after the lock is released
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(prototypes_.begin(), prototypes_.end(),
                         [&](const auto& entry) { return entry.first == className; });
  if (it == prototypes_.end()) return;
  removed = std::move(it->second);
  prototypes_.erase(it);
}
