// A plug-in that reaches into the OS layer: it must not compile.
#include "platform/SystemPlatform.h"
