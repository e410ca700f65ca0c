#include "JBytesData.h"

const int JBytesData::id = 2;  // as JDataType::isBytesType knows
