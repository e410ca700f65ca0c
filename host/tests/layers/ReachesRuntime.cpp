// A plug-in that reaches into the runtime: it must not compile.
#include "Runtime.h"
