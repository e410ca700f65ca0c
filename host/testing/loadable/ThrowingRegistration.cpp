// A plug-in whose registration throws: its class registers, then a second class's constructor
// throws while the library initialises. The plug-in loader's tests load it.
#include <stdexcept>

#include "JAddObj.h"
#include "JRegistrar.h"

namespace {

class JLoaderTestRegisteredObj : public JAddObj {
 public:
  const char* className() const override { return "JLoaderTestRegisteredObj"; }
  JObject* clone() const override { return new JLoaderTestRegisteredObj(*this); }
};

class JLoaderTestThrowingObj : public JAddObj {
 public:
  JLoaderTestThrowingObj() { throw std::runtime_error("the test plug-in's constructor refuses"); }
  const char* className() const override { return "JLoaderTestThrowingObj"; }
  JObject* clone() const override { return new JLoaderTestThrowingObj(*this); }
};

JRegistrar<JLoaderTestRegisteredObj> registered;
JRegistrar<JLoaderTestThrowingObj> throwing;

}  // namespace
