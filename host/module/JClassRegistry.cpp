/*
 * Keeps one prototype for each class name and makes new objects by cloning it. A loader brackets
 * the loading of a plug-in with beginLoad() and endLoad(); in between, add() marks new entries
 * with the file's name, and add() and registerGuarded() gather the report that endLoad() hands
 * over. One mutex that is not recursive guards all of this state. Module code such as a clone, a
 * prototype's destructor or a registration therefore runs outside the lock, where it can call the
 * registry again without a deadlock.
 */
#include "JClassRegistry.h"

#include <algorithm>
#include <exception>

#include "JContractVersion.h"
#include "JException.h"

// Built on first use, so a registration run from static initialisation finds it whatever the order
// of the initialisers.
JClassRegistry& JClassRegistry::instance() {
  // Never destroyed: plug-ins unloaded at exit may still hold prototypes of their classes.
  static JClassRegistry* registry = new JClassRegistry;
  return *registry;
}

namespace {

std::string fileText(const std::string& origin) { return origin.empty() ? "the program itself" : origin; }

}  // namespace

// The caller holds mutex_. The pointer goes stale once prototypes_ changes, so it must not be used
// after the lock is released.
const JClassRegistry::Entry* JClassRegistry::findLocked(const std::string& className) const {
  for (const Entry& entry : prototypes_) {
    if (entry.name == className) return &entry;
  }
  return nullptr;
}

bool JClassRegistry::add(std::unique_ptr<JObject> prototype) {
  if (!prototype) return false;
  std::string name = prototype->className();
  // Declared before the lock and so destroyed after it: a refused prototype's destructor runs with
  // the mutex free.
  std::shared_ptr<JObject> shared(std::move(prototype));
  std::lock_guard<std::mutex> lock(mutex_);
  if (const Entry* first = findLocked(name)) {
    // The first stays: a plug-in naming its class as another's would otherwise take over the
    // other's modules, unseen.
    if (inLoad_ && first->origin != loading_) {
      report_.refused.push_back("class '" + name + "' of " + fileText(loading_) + " is refused: " +
                                fileText(first->origin) + " registered it first");
    }
    // A repeat from the same file, or one outside a load, is refused without a note.
    return false;
  }
  prototypes_.push_back(Entry{name, std::move(shared), inLoad_ ? loading_ : std::string()});
  if (inLoad_) report_.registered.push_back(std::move(name));
  return true;
}

bool JClassRegistry::contains(const std::string& className) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(className) != nullptr;
}

std::vector<std::string> JClassRegistry::classNames() const {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : prototypes_) names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> JClassRegistry::moduleClassNames() const {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : prototypes_) {
      // The cast looks at the prototype's real type, so classes that are not modules are left out.
      if (dynamic_cast<const JModuleObj*>(entry.prototype.get()) != nullptr) names.push_back(entry.name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<JObject> JClassRegistry::makeObject(const std::string& className) const {
  std::shared_ptr<JObject> prototype;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const Entry* entry = findLocked(className)) prototype = entry->prototype;
  }
  // Cloned outside the lock: a prototype's copy constructor is module code, and the shared
  // pointer keeps it alive even if the class is removed meanwhile.
  if (!prototype) return nullptr;
  return std::unique_ptr<JObject>(prototype->clone());
}

std::unique_ptr<JModuleObj> JClassRegistry::makeModule(const std::string& className) const {
  std::unique_ptr<JObject> object = makeObject(className);
  auto* module = dynamic_cast<JModuleObj*>(object.get());
  // Null for an unknown name and for a class that is no module; in the second case `object` still
  // owns the clone and destroys it. Ownership passes on only after the cast has succeeded.
  if (module == nullptr) return nullptr;
  object.release();
  return std::unique_ptr<JModuleObj>(module);
}

void JClassRegistry::remove(const std::string& className) {
  std::shared_ptr<JObject> removed;  // destroyed after the lock is released
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(prototypes_.begin(), prototypes_.end(),
                         [&](const Entry& entry) { return entry.name == className; });
  if (it == prototypes_.end()) return;
  // Moved out first, so that erase() drops only an empty pointer and the prototype's destructor
  // does not run under the lock.
  removed = std::move(it->prototype);
  prototypes_.erase(it);
}

// An empty result means either a class of the program itself or an unknown name; contains() tells
// them apart.
std::string JClassRegistry::origin(const std::string& className) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* entry = findLocked(className);
  return entry == nullptr ? std::string() : entry->origin;
}

void JClassRegistry::beginLoad(const std::string& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  loading_ = file;
  inLoad_ = true;
  // Starts from an empty report: whatever an earlier load left uncollected is dropped.
  report_ = LoadReport();
}

JClassRegistry::LoadReport JClassRegistry::endLoad() {
  std::lock_guard<std::mutex> lock(mutex_);
  loading_.clear();
  inLoad_ = false;
  // Hands the report over and leaves an empty one, so nothing is told twice.
  return std::exchange(report_, LoadReport());
}

std::string JClassRegistry::contractVersionRefusal(int pluginVersion) {
  const std::string needed = std::to_string(JHOST_CONTRACT_VERSION);
  const std::string built = pluginVersion < 0 ? "exports no contract version (built against a jhost kit before version 2)"
                                              : "was built against contract version " + std::to_string(pluginVersion);
  return "the plug-in " + built + "; this jhost needs contract version " + needed +
         ": rebuild the plug-in against this jhost's kit (find_package(jhost))";
}

void JClassRegistry::registerGuarded(int contractVersion, void (*registration)()) {
  // Checked before any registration code runs: with version 2 against 3, `registration` is not
  // called and only the refusal is noted.
  if (contractVersion != JHOST_CONTRACT_VERSION) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string refusal = contractVersionRefusal(contractVersion);
    // One line however many classes the plug-in registers.
    if (std::find(report_.failures.begin(), report_.failures.end(), refusal) == report_.failures.end()) {
      report_.failures.push_back(refusal);
    }
    return;
  }
  std::string failure;
  try {
    // Called without the lock, because add() takes the same mutex.
    registration();
    return;
  } catch (JException* e) {
    // Thrown as a pointer, which the std::exception handler would not match. The text is copied
    // into `failure` before the adopted temporary ends.
    failure = JException::adopt(e)->message();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "an exception of unknown type";
  }
  // An exception may carry an empty text; the report line still needs something after its colon.
  if (failure.empty()) failure = "(no message)";
  std::lock_guard<std::mutex> lock(mutex_);
  report_.failures.push_back("registering its class threw: " + failure);
}
