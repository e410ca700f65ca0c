// What a link reads from each output.
#include "JTrackerObj.h"

// Hands the module's current value for a port to the caller's data object, which stays untouched
// when the port is out of range.
void JTrackerObj::access(int port, JLinkObj& /*link*/, const JDataType& data) {
  if (port == 0) {
    data.setValue(command);
    return;
  }
  if (port == 1) {
    data.setValue(dataBlock);
    return;
  }
  // Bounded by maxSensors, not numberSensors: sensors beyond the configured count stay readable.
  if (port < 2 || port >= 2 + 6 * maxSensors) return;  // not a sensor's value
  // Port 9 gives s = 1 and remainder 1: y[1], tagged "y-2".
  const int s = (port - 2) / 6;
  switch ((port - 2) % 6) {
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
