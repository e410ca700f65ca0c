// Compiled as a plug-in is: every layer of the contract is in reach.
#include "JAddObj.h"
#include "JBlock.h"
#include "JClassRegistry.h"
#include "JGraphics.h"
#include "JModuleObj.h"
#include "JRegistrar.h"
#include "JThread.h"

int jhostLayerProbe() { return JDataType::compatible(0, 0) ? 1 : 0; }
