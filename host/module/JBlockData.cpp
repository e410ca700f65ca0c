#include "JBlockData.h"

const int JBlockData::id = 3;
