/*
 * Answers null for every port unless a module overrides it, and finds the extension by a run-time
 * cast.
 */
#include "JOutputVariables.h"

#include "JModuleObj.h"

JOutputVariables::~JOutputVariables() = default;

const int* JOutputVariables::integerOutputVariable(int) { return nullptr; }

const JBlock* JOutputVariables::blockOutputVariable(int) { return nullptr; }

JOutputVariables* outputVariablesOf(JModuleObj& module) { return dynamic_cast<JOutputVariables*>(&module); }
