/*
 * Keeps the serial module's settings and connects its ports to the line, which enable and disable
 * open and close. Bytes arriving at input 0 go through engine to writeBytes; received chunks wait
 * in output_ until access hands them to a link. The line works from a copy of the settings taken
 * when it is enabled, so a changed property closes and reopens it. Settings and output each have a
 * mutex because a reader thread may use them while the host thread does.
 */
#include "JSerialObj.h"

#include <new>

#include "JBytesData.h"
#include "JIntegerData.h"
#include "JRegistrar.h"
#include "JComponent.h"
#include "JContent.h"
#include "JIntegerProperty.h"
#include "JStringProperty.h"

namespace {

JRegistrar<JSerialObj> registration;

// The index is the port number that engine and access switch on, so the order here must match
// theirs.
const char* const kInputTags[] = {"write", "enable"};
const char* const kOutputTags[] = {"data", "state"};

// For the debug lines: "none", "even" and "odd" become "none, even or odd".
std::string choices(const char* a, const char* b, const char* c) {
  return std::string(a) + ", " + b + " or " + c;
}

}  // namespace

JSerialObj::JSerialObj() {
  numInputs = 2;
  numOutputs = 2;
}

// Takes over only the port and its settings. The line, the bytes held for it and the counters stay
// with the original.
JSerialObj::JSerialObj(const JSerialObj& other) : JAddObj(other), port_(other.portName()), settings_(other.settings()) {}

// A reader thread runs on this object, so it must have ended before the members go; disable waits
// for it and does nothing when the module is not enabled.
JSerialObj::~JSerialObj() { disable(); }

JObject* JSerialObj::clone() const { return new (std::nothrow) JSerialObj(*this); }

// Returns a copy, since a reference would be read after the lock is released.
JString JSerialObj::portName() const {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  return port_;
}

JSerialSettings JSerialObj::settings() const {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  return settings_;
}

// Held bytes change on the reader thread too, when a port opens and they are flushed. writeBytes
// caps them at maxHeld, so the size fits an int.
int JSerialObj::heldBytes() const {
  std::lock_guard<std::mutex> lock(writeMutex_);
  return static_cast<int>(held_.size());
}

// True for a running reader thread, a line watched by the host, or a retry the host is to call.
// With the host reading and no port set none of these holds, so an enabled module can still give
// false.
bool JSerialObj::lineActive() const { return reader_.isRunning() || watch_ != 0 || retryWaiting_; }

// ---- Settings

void JSerialObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  // One copy for all keys, so the saved values belong together.
  const JSerialSettings s = settings();
  JObject::putObject(out, "port", portName());
  JObject::putInteger(out, "baud", s.baud);
  JObject::putInteger(out, "data bits", s.dataBits);
  JObject::putObject(out, "parity", JString(JSerialSettings::parityName(s.parity)));
  JObject::putInteger(out, "stop bits", s.stopBits);
  JObject::putObject(out, "flow", JString(JSerialSettings::flowName(s.flow)));
}

// Replaces all settings: a key that is absent gets its default, not the value held before. An
// enabled line is not reopened here and keeps its settings until the next enable.
void JSerialObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  JSerialSettings s;
  JString port;
  // The cast gives null for a value that is not text, which leaves the port empty, as an absent
  // key does.
  if (auto* text = dynamic_cast<JString*>(JObject::getObject(in, "port"))) port = *text;
  const JSerialSettings defaults;
  const struct {
    const char* key;
    int* field;
    int fallback;
  } numbers[] = {{"baud", &s.baud, defaults.baud},
                 {"data bits", &s.dataBits, defaults.dataBits},
                 {"stop bits", &s.stopBits, defaults.stopBits}};
  for (const auto& n : numbers) {
    *n.field = JObject::getInteger(in, n.key, n.fallback);
    // Each number is tested among defaults, so that one bad value is not blamed on another: if the
    // stored data bits are refused, only they fall back and a good baud stays.
    JSerialSettings alone = defaults;
    if (n.field == &s.baud) alone.baud = *n.field;
    if (n.field == &s.dataBits) alone.dataBits = *n.field;
    if (n.field == &s.stopBits) alone.stopBits = *n.field;
    const std::string problem = alone.problem();
    if (!problem.empty()) {
      JComponent::debug("stored " + problem + "; using " + std::to_string(n.fallback));
      *n.field = n.fallback;
    }
  }
  if (auto* text = dynamic_cast<JString*>(JObject::getObject(in, "parity"))) {
    if (!JSerialSettings::parseParity(text->str(), &s.parity)) {
      JComponent::debug("stored parity '" + text->str() + "' is not " + choices("none", "even", "odd") + "; using none");
    }
  }
  if (auto* text = dynamic_cast<JString*>(JObject::getObject(in, "flow"))) {
    if (!JSerialSettings::parseFlow(text->str(), &s.flow)) {
      JComponent::debug("stored flow '" + text->str() + "' is not " + choices("none", "rts/cts", "xon/xoff") +
                        "; using none");
    }
  }
  // Locked only for the assignment; the parsing and the debug lines above need no lock.
  std::lock_guard<std::mutex> lock(settingsMutex_);
  port_ = port;
  settings_ = s;
}

JArray JSerialObj::getProperties() {
  const JSerialSettings s = settings();
  JArray properties;
  properties.append(JStringProperty("port", portName()));
  properties.append(JIntegerProperty("baud", s.baud, 1200, 921600));
  properties.append(JIntegerProperty("data bits", s.dataBits, 7, 8));
  properties.append(JStringProperty("parity", JString(JSerialSettings::parityName(s.parity))));
  properties.append(JIntegerProperty("stop bits", s.stopBits, 1, 2));
  properties.append(JStringProperty("flow", JString(JSerialSettings::flowName(s.flow))));
  return properties;
}

// Changes the caller's copies, which the caller must discard when this returns false. The type has
// to fit the name: a text property called "baud" ends at the null check on number and is refused
// without a debug line.
bool JSerialObj::applySetting(const std::string& name, const JProperty& property, JSerialSettings* s, JString* port) {
  const auto* text = dynamic_cast<const JStringProperty*>(&property);
  const auto* number = dynamic_cast<const JIntegerProperty*>(&property);
  if (text != nullptr && name == "port") {
    *port = text->getValue();
    return true;
  }
  if (text != nullptr && name == "parity") {
    if (JSerialSettings::parseParity(text->getValue().str(), &s->parity)) return true;
    JComponent::debug("parity '" + text->getValue().str() + "' refused: use " + choices("none", "even", "odd"));
    return false;
  }
  if (text != nullptr && name == "flow") {
    if (JSerialSettings::parseFlow(text->getValue().str(), &s->flow)) return true;
    JComponent::debug("flow '" + text->getValue().str() + "' refused: use " + choices("none", "rts/cts", "xon/xoff"));
    return false;
  }
  if (number == nullptr) return false;
  if (name == "baud") {
    s->baud = number->getValue();
  } else if (name == "data bits") {
    s->dataBits = number->getValue();
  } else if (name == "stop bits") {
    s->stopBits = number->getValue();
  } else {
    return false;
  }
  // Checks the new number together with the settings in effect, where readContent checks each one
  // alone.
  const std::string problem = s->problem();
  if (problem.empty()) return true;
  JComponent::debug(problem + "; the setting stays as it was");
  return false;
}

unsigned char JSerialObj::updateProperty(JProperty& property) {
  JSerialSettings s = settings();
  JString port = portName();
  // A refused value returns here, before the line is touched, so a typing mistake does not
  // interrupt the connection.
  if (!applySetting(property.getName().str(), property, &s, &port)) return 0;
  // Remembered first because disable clears enabled_. Closing also drops the bytes still held for
  // a port that is not open, and it happens even when the new value equals the old.
  const bool reopen = enabled_;
  if (reopen) disable();
  {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    settings_ = s;
    port_ = port;
  }
  if (reopen) enable();
  repaint();
  return 1;
}

// ---- Ports

JString JSerialObj::inputTag(int port) { return port >= 0 && port < 2 ? JString(kInputTags[port]) : JString(); }
JString JSerialObj::outputTag(int port) { return port >= 0 && port < 2 ? JString(kOutputTags[port]) : JString(); }
int JSerialObj::inputType(int port) { return port == 0 ? JBytesData::id : JIntegerData::id; }
int JSerialObj::outputType(int port) { return port == 0 ? JBytesData::id : JIntegerData::id; }
// One link per input: a second one is refused while the first is there.
unsigned char JSerialObj::inputAllowed(int port) { return inputSet(port).count() == 0 ? 1 : 0; }

void JSerialObj::access(int port, JLinkObj& /*link*/, const JDataType& data) {
  if (port == 0) {
    // Pairs with takeChunk, which may be replacing the chunk on the reader thread.
    std::lock_guard<std::mutex> lock(outputMutex_);
    data.setValue(output_);
  } else if (port == 1) {
    data.setValue(state_.load());
  }
}

void JSerialObj::engine(int port, JLinkObj& link) {
  if (port == 0) {
    JBlock bytes;
    // The wrapper refers to the local block, which the link's source fills. If it stays empty,
    // writeBytes returns without doing anything.
    link.access(JBytesData(bytes));
    writeBytes(static_cast<const char*>(bytes), bytes.size());
  } else if (port == 1) {
    int value = 0;
    link.access(JIntegerData(value));
    // Any value but 0 enables, and repeats have no effect: 1, 1, 0 opens the line once and then
    // closes it.
    if (value != 0) {
      enable();
    } else {
      disable();
    }
  }
}

void JSerialObj::startup() {
  started_ = true;
  // With something linked to "enable", the line stays closed until a nonzero value arrives there;
  // otherwise it opens right away.
  if (inputSet(1).count() == 0) enable();
}

void JSerialObj::close() { disable(); }
