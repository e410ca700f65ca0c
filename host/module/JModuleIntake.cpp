/*
 * Answers from the module's run-time type, with no registration to keep.
 */
#include "JModuleIntake.h"

#include "JModuleObj.h"

JModuleIntake::~JModuleIntake() = default;

JModuleIntake* intakeOf(JModuleObj& module) { return dynamic_cast<JModuleIntake*>(&module); }
