// Registers T from a plug-in's static initialisation: a temporary T calls Register and is
// destroyed at once.
//   JRegistrar<JTimerObj> registration;
//
// Including this header gives the plug-in its contract version entry (JContractVersion.h), the
// one symbol it exports. A registration is made only when the plug-in's contract version is the
// host's; otherwise neither T's constructor nor Register runs, and the loader refuses the
// plug-in with a line that names both versions.
//
// Whatever the construction of T or its registration throws is caught and noted: the loader
// then reports the plug-in as not loaded, names it, and goes on. (An exception escaping a
// library's static initialisation would end the process. A plug-in's own static objects are
// outside this net: they must not throw.)
#pragma once

#include "JClassRegistry.h"
#include "JContractVersion.h"

// The contract version this plug-in was built against, read by the loader. Every plug-in source
// that includes this header defines it; the linker keeps one.
extern "C" JHOST_PLUGIN_ENTRY_DEFINITION const int jhostContractVersion = JHOST_CONTRACT_VERSION;

template <class T>
struct JRegistrar {
  JRegistrar() {
    JClassRegistry::instance().registerGuarded(jhostContractVersion, [] {
      T prototype;
      prototype.Register();
    });
  }
};
