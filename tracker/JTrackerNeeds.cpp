// The tracker module's needs as the host checks them before it starts (JModuleNeeds.h).
#include "JTrackerObj.h"

std::vector<JModuleNeeds::File> JTrackerObj::filesRead() {
  // Without it every command is absent: the module runs, but a tracker is never told to send.
  return {{"polhemus.profile", "its profile, the commands it sends to the tracker", false,
           "it sends no commands, and a tracker that is never told to send sends nothing"}};
}
