// What the serial port tells the host of itself (JModuleStatus): its state in words and its byte
// counters.
#include "JSerialObj.h"

std::string JSerialObj::statusText() {
  const std::string where = portName().length() > 0 ? portName().str() : std::string("no port");
  switch (state_.load()) {
    case opening:
      return "waiting for " + where;
    case open:
      return "open, " + where + " " + settings().text();
    default:
      return "closed";
  }
}

std::vector<JModuleStatus::Counter> JSerialObj::statusCounters() {
  return {{"bytes read", bytesRead_.load(), true},
          {"bytes written", bytesWritten_.load(), true},
          {"bytes dropped", bytesDropped_.load(), false}};
}

std::vector<JModuleNeeds::Setting> JSerialObj::settingsNeeded() {
  return {{"port", "the device, such as \"port\": \"/dev/ttyUSB0\" (jhost ports lists them)"}};
}
