/*
 * Recognises the extension by dynamic_cast, so inheriting it is all the opting in.
 */
#include "JModuleClick.h"

#include "JModuleObj.h"

JModuleClick::~JModuleClick() = default;

JModuleClick* clickOf(JModuleObj& module) { return dynamic_cast<JModuleClick*>(&module); }
