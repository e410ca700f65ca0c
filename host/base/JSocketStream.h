// Both directions of a connected JSocket: JSocketInputStream and JSocketOutputStream, together.
#pragma once

#include "JSocketInputStream.h"
#include "JSocketOutputStream.h"
