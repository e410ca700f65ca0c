/*
 * Defines the id by which JDataType::compatible keeps integers apart from byte-carrying kinds.
 */
#include "JIntegerData.h"

const int JIntegerData::id = 1;
