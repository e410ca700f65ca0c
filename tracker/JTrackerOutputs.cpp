// What a link reads from each output.
#include "JTrackerObj.h"

void JTrackerObj::access(int port, JLinkObj& /*link*/, const JDataType& data) {
  if (port == 0) {
    data.setValue(command);
    return;
  }
  if (port == 1) {
    data.setValue(dataBlock);
    return;
  }
  if (port < 2 || port >= 2 + 6 * maxSensors) return;  // the host asks only for ports it has
  const int s = (port - 2) / 6;
  const int k = (port - 2) % 6;
  const int* const entries[6] = {x, y, z, azimuth, elevation, roll};
  data.setValue(entries[k][s]);
}
