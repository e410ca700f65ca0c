/*
 * Casts across from module to extension; a failed cast gives null.
 */
#include "JModuleNeeds.h"

#include "JModuleObj.h"

JModuleNeeds::~JModuleNeeds() = default;

JModuleNeeds* needsOf(JModuleObj& module) { return dynamic_cast<JModuleNeeds*>(&module); }
