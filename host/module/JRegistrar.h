// Registers T from a plug-in's static initialisation: a temporary T calls Register and is
// destroyed at once.
//   JRegistrar<JTimerObj> registration;
//
// Whatever the construction of T or its registration throws is caught and noted: the loader
// then reports the plug-in as not loaded, names it, and goes on. (An exception escaping a
// library's static initialisation would end the process. A plug-in's own static objects are
// outside this net: they must not throw.)
#pragma once

#include "JClassRegistry.h"

template <class T>
struct JRegistrar {
  JRegistrar() {
    JClassRegistry::instance().registerGuarded([] {
      T prototype;
      prototype.Register();
    });
  }
};
