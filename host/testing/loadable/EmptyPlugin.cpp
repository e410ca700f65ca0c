// A plug-in that registers no class: built by the plug-ins' own rule and carrying the contract
// version entry JRegistrar.h gives, it certainly loads, and the plug-in loader's tests load it
// as the good neighbour of plug-ins that do not.
#include "JRegistrar.h"
