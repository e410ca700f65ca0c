// A plug-in registering the class JLoaderTestTwinObj with JHOST_TEST_TWIN_OUTPUTS outputs. Built
// twice, with 1 and with 2, so that the plug-in loader's tests can see which of the two is kept.
#include "JAddObj.h"
#include "JRegistrar.h"

namespace {

class JLoaderTestTwinObj : public JAddObj {
 public:
  JLoaderTestTwinObj() { numOutputs = JHOST_TEST_TWIN_OUTPUTS; }
  const char* className() const override { return "JLoaderTestTwinObj"; }
  JObject* clone() const override { return new JLoaderTestTwinObj(*this); }
};

JRegistrar<JLoaderTestTwinObj> registration;

}  // namespace
