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
  // Read on every broadcast of an integer output, so the entry is picked without building a
  // table of the six arrays each time.
  switch (k) {
    case 0:
      data.setValue(x[s]);
      break;
    case 1:
      data.setValue(y[s]);
      break;
    case 2:
      data.setValue(z[s]);
      break;
    case 3:
      data.setValue(azimuth[s]);
      break;
    case 4:
      data.setValue(elevation[s]);
      break;
    default:
      data.setValue(roll[s]);
      break;
  }
}
