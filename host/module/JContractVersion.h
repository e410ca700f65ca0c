// The version of the module contract: the headers of host/base, host/graphics and host/module
// and the library behind them. A plug-in is built against one version and the host loads only
// plug-ins of its own: any change that breaks plug-ins built before it raises the number.
//   1  the first kit
//   2  plain handles and locks (a lock guard keeps the lock it took), JSON kept out of the
//      contract's headers, plug-ins with hidden symbols and this version entry
//   3  a block's own bytes held in its referent when they are few (JBlockBytes' layout)
#pragma once

#define JHOST_CONTRACT_VERSION 3

// The name of the one symbol a plug-in exports (JRegistrar.h defines it): an int holding the
// contract version it was built against, which the loader reads before it keeps the plug-in.
#define JHOST_CONTRACT_VERSION_ENTRY "jhostContractVersion"

// Marks a plug-in's entry as exported: everything else of a plug-in is built hidden
// (cmake/JHostPluginLibrary.cmake), so on Windows this is the one dllexport of the DLL.
// JHOST_PLUGIN_ENTRY_DEFINITION also lets every source of one plug-in define the entry, the
// linker keeping one (weak, or "select any" in a DLL); not an inline variable, which GCC makes a
// process-wide unique symbol that the first plug-in loaded would answer for all.
#if defined(_WIN32)
#define JHOST_PLUGIN_ENTRY __declspec(dllexport)
#define JHOST_PLUGIN_ENTRY_DEFINITION __declspec(dllexport) __declspec(selectany)
#else
#define JHOST_PLUGIN_ENTRY __attribute__((visibility("default")))
#define JHOST_PLUGIN_ENTRY_DEFINITION __attribute__((visibility("default"), weak))
#endif
