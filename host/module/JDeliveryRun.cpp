/*
 * Finds a module's optional extension by a run-time cast, so inheriting JDeliveryRun is enough to
 * opt in.
 */
#include "JDeliveryRun.h"

#include "JModuleObj.h"

JDeliveryRun::~JDeliveryRun() = default;

JDeliveryRun* deliveryRunOf(JModuleObj& module) { return dynamic_cast<JDeliveryRun*>(&module); }
