// Checks of the module contract that every registered class keeps. Each returns the problems it
// found, one readable line each, so that a failing test says what is wrong with which port.
#pragma once

#include <string>
#include <vector>

#include "JModuleObj.h"

namespace contract {

using Problems = std::vector<std::string>;

// Every input and output has a non-empty tag, unique on its side, and a known data type.
Problems checkPorts(JModuleObj& module);

// Every property is a JProperty with a name (unique in the list) whose value text the property
// takes back unchanged.
Problems checkProperties(JModuleObj& module);

// Areas, faces and link points of every port answer with finite numbers and a face code 0 to 3,
// and the update areas of all ports and the module's extent and painting can be asked for.
Problems checkFace(JModuleObj& module);

// What the module writes, read into `fresh` (a clone of the same class) and written again, gives
// the same content.
Problems checkContentRoundTrip(JModuleObj& module, JModuleObj& fresh);

// Sets every integer property of `module` to its maximum (and every other to its own value),
// through updateProperty; the properties that were not taken are listed.
Problems enterExtremeProperties(JModuleObj& module);

}  // namespace contract
