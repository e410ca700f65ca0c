#include "JBytesData.h"

const int JBytesData::id = 2;  // as JDataType::isBytesType knows

const char* JBytesData::className() const { return "JBytesData"; }
