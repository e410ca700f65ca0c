/*
 * Defines the block kind's id and name; the literal 3 in JDataType::isBytesType must match this
 * id.
 */
#include "JBlockData.h"

const int JBlockData::id = 3;

const char* JBlockData::className() const { return "JBlockData"; }
