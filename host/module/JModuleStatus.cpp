/*
 * Finds a module's status extension by a run-time cast across its base classes.
 */
#include "JModuleStatus.h"

#include "JModuleObj.h"

JModuleStatus::~JModuleStatus() = default;

JModuleStatus* statusOf(JModuleObj& module) { return dynamic_cast<JModuleStatus*>(&module); }
