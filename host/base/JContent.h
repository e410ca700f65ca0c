// The keyed content of a graph file's module entry: what a module writes (JOutputStream) and
// reads back (JDictionary), together.
#pragma once

#include "JDictionary.h"
#include "JOutputStream.h"
