// What the socket client tells the host of itself (JModuleStatus): its lamp state in words and
// its message counts. The module writes no messages of its own; the host reads these.
#include "JNetClientObj.h"

std::string JNetClientObj::statusText() {
  switch (state.load()) {
    case 0:
      return "idle";
    case 1: {
      const JString shown = address;  // a handle the worker may replace meanwhile
      return "connecting to " + shown.str() + ":" + std::to_string(port.load());
    }
    default:
      return "connected, channels " + std::to_string(N.load());
  }
}

std::vector<JModuleStatus::Counter> JNetClientObj::statusCounters() {
  return {{"sent", messagesSent.load(std::memory_order_relaxed), false},
          {"received", messagesReceived.load(std::memory_order_relaxed), false},
          {"dropped", messagesDropped.load(std::memory_order_relaxed), false},
          {"stray acknowledgements", strayAcknowledgements.load(std::memory_order_relaxed), false}};
}

std::vector<int> JNetClientObj::neededInputs() { return {0}; }

std::vector<JModuleNeeds::Setting> JNetClientObj::settingsNeeded() {
  return {{"port", "the peer's port, 1024 to 5000, such as \"port\": 4700 (jnetpeer listens on 4700)"}};
}
