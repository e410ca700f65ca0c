// The command channel: reading the profile at start-up and sending its commands when
// continuous data is switched on or off and on timer ticks while it is off.
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "JComponent.h"
#include "JIntegerData.h"
#include "JTrackerObj.h"

namespace {

const char* const profileFileName = "polhemus.profile";

std::string shown(const char* text) { return text != nullptr ? text : "(null)"; }

void traceProfileLine(const char* name, const char* text) {
  JComponent::debug(std::string(name) + ": '" + shown(text) + "'");
}

}  // namespace

void JTrackerObj::startup() {
  // A record of an earlier start-up stays with the copies that still hold it.
  profileOwner = std::make_shared<InputDeviceProfile>();
  inputDeviceProfile = profileOwner.get();
  inputDeviceProfile->load(profileFileName);
  traceProfileLine("s1", inputDeviceProfile->s1);
  traceProfileLine("s2", inputDeviceProfile->s2);
  traceProfileLine("s3", inputDeviceProfile->s3);
  if (inputDeviceProfile->openError != 0) {
    // The profile is looked for by its bare name: say where that was, since a host may have
    // started in any folder.
    std::error_code ec;
    const std::string folder = std::filesystem::current_path(ec).string();
    JComponent::debug(std::string("cannot open '") + profileFileName + "' in " + (ec ? "the current folder" : folder) +
                      ": " + std::generic_category().message(inputDeviceProfile->openError));
  }
}

void JTrackerObj::enableContinuous(JLinkObj& link) {
  link.access(JIntegerData(continuousEnabled));
  JComponent::debug("got enabled");
  if (inputDeviceProfile == nullptr) {
    JComponent::debug("inputDeviceProfile is null");
    return;
  }
  sendCommand(continuousEnabled != 0 ? inputDeviceProfile->s1 : inputDeviceProfile->s2);
}

void JTrackerObj::timerTick(JLinkObj& link) {
  link.access(JIntegerData(timerValue));
  if (continuousEnabled == 0 && timerValue != 0 && inputDeviceProfile != nullptr) {
    sendCommand(inputDeviceProfile->s3);
  }
}

void JTrackerObj::sendCommand(char* text) {
  if (text == nullptr) {
    // The profile did not open or ended before this line: there are no bytes to send.
    JComponent::debug("No command in polhemus.profile for this request, nothing sent");
    return;
  }
  int len = static_cast<int>(std::strlen(text));
  if (len > textLimit) len = textLimit;  // commandText holds at most 199 bytes
  std::memmove(commandText, text, static_cast<std::size_t>(len));  // text may be commandText itself
  commandText[len] = '\0';
  // A view over commandText: the host copies it when a link captures the value, so the next
  // command never reaches a value already handed over.
  command = JBlock(len, commandText, JBlock::VIEW);
  JComponent::debug("Sending command '" + std::string(commandText) + "', len " + std::to_string(len) +
                    ", command.size " + std::to_string(command.size()));
  broadcast(0);
}
