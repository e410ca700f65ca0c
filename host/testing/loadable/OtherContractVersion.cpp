// A plug-in built against another contract version than this host's (one after it): its entry
// says so, and its registration passes that version, as JRegistrar does. The plug-in loader's
// tests load it to see it refused with the version it needs, its class never made.
#include <stdexcept>

#include "JAddObj.h"
#include "JClassRegistry.h"
#include "JContractVersion.h"

extern "C" JHOST_PLUGIN_ENTRY const int jhostContractVersion = JHOST_CONTRACT_VERSION + 1;

namespace {

class JLoaderTestOtherVersionObj : public JAddObj {
 public:
  JLoaderTestOtherVersionObj() { throw std::logic_error("a plug-in of another contract version was made"); }
  const char* className() const override { return "JLoaderTestOtherVersionObj"; }
  JObject* clone() const override { return new JLoaderTestOtherVersionObj(*this); }
};

struct Registration {
  Registration() {
    JClassRegistry::instance().registerGuarded(jhostContractVersion, [] {
      JLoaderTestOtherVersionObj prototype;
      prototype.Register();
    });
  }
} registration;

}  // namespace
