// The class registry: one per process (it lives in libjhost), filled by JObject::Register from
// each plug-in's static initialisation (JRegistrar.h). The host makes modules by cloning the
// prototypes. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "JModuleObj.h"
#include "JObject.h"

class JClassRegistry {
 public:
  static JClassRegistry& instance();

  // Stores `prototype` under its className(). A name registered already keeps its first
  // prototype: the later one is refused (false), and while a plug-in loads the refusal is noted
  // with both files for the loader to report.
  bool add(std::unique_ptr<JObject> prototype);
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
  // The file whose loading registered the class; "" for classes of the program itself.
  std::string origin(const std::string& className) const;

  // --- loading a plug-in (the loader, one load at a time) ---
  // What the loading of one plug-in file registered, refused and failed to register.
  struct LoadReport {
    std::vector<std::string> registered;  // class names
    std::vector<std::string> refused;     // one sentence each, naming both files
    std::vector<std::string> failures;    // what registration threw
  };
  // Registrations from now on come from `file`.
  void beginLoad(const std::string& file);
  // Ends the load begun last and tells what it did.
  LoadReport endLoad();

  // Runs `registration` (JRegistrar's body) when `contractVersion`, the one the plug-in was
  // built against, is this host's (JContractVersion.h), catching whatever it throws: nothing may
  // escape a plug-in's static initialisation, which would end the process. Another version, or
  // a failure, is noted for the loader, which then reports the plug-in as not loaded.
  void registerGuarded(int contractVersion, void (*registration)());

  // The line a plug-in built against `pluginVersion` is refused with; a negative version: the
  // plug-in exports none.
  static std::string contractVersionRefusal(int pluginVersion);

 private:
  struct Entry {
    std::string name;
    std::shared_ptr<JObject> prototype;
    std::string origin;
  };
  const Entry* findLocked(const std::string& className) const;

  mutable std::mutex mutex_;
  std::vector<Entry> prototypes_;  // guarded by mutex_
  std::string loading_;            // guarded by mutex_: the file being loaded, "" when none
  bool inLoad_ = false;            // guarded by mutex_
  LoadReport report_;              // guarded by mutex_
};
