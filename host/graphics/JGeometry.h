// The canvas's rectangles and points together, for code that uses all of them.
#pragma once

#include "JFPoint.h"
#include "JFRect.h"
#include "JRect.h"
