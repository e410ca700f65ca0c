// What a link reads from each output.
#include "JTrackerObj.h"

void JTrackerObj::access(int port, JLinkObj& /*link*/, const JDataType& data) {
  if (const JBlock* block = blockOutputVariable(port)) {
    data.setValue(*block);
  } else if (const int* entry = integerOutputVariable(port)) {
    data.setValue(*entry);
  }
}

const JBlock* JTrackerObj::blockOutputVariable(int port) {
  if (port == 0) return &command;
  if (port == 1) return &dataBlock;
  return nullptr;
}

const int* JTrackerObj::integerOutputVariable(int port) {
  if (port < 2 || port >= 2 + 6 * maxSensors) return nullptr;  // not a sensor's value
  const int s = (port - 2) / 6;
  // The entry is picked without building a table of the six arrays each time: access asks too.
  switch ((port - 2) % 6) {
    case 0:
      return &x[s];
    case 1:
      return &y[s];
    case 2:
      return &z[s];
    case 3:
      return &azimuth[s];
    case 4:
      return &elevation[s];
    default:
      return &roll[s];
  }
}
