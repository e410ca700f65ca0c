// A library as a plug-in built before the contract had a version was: it registers its class
// from static initialisation, straight through Register, and exports no version entry. The
// plug-in loader's tests load it to see it refused and its class taken back. (On Linux it is
// linked to a plug-in that does have the entry, which must not count as its own.)
#include "JAddObj.h"

namespace {

class JLoaderTestVersionlessObj : public JAddObj {
 public:
  const char* className() const override { return "JLoaderTestVersionlessObj"; }
  JObject* clone() const override { return new JLoaderTestVersionlessObj(*this); }
};

struct Registration {
  Registration() {
    JLoaderTestVersionlessObj prototype;
    prototype.Register();
  }
} registration;

}  // namespace
