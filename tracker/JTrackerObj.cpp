// The tracker module as an object: construction, copies, registration, ports, the sensor-count
// property and what it keeps in a graph file.
#include "JTrackerObj.h"

#include <cstring>
#include <new>

#include "JBlockData.h"
#include "JBytesData.h"
#include "JIntegerData.h"
#include "JRegistrar.h"
#include "JContent.h"
#include "JIntegerProperty.h"

namespace {

constexpr int inputCount = 3;
constexpr int fixedOutputs = 2;  // "command" and "datablock"
constexpr int outputsPerSensor = 6;

const char* const inputTags[inputCount] = {"data", "continuous data enabled", "timer"};

const char* const outputTags[fixedOutputs + outputsPerSensor * JTrackerObj::maxSensors] = {
    "command",   "datablock",
    "x",         "y",           "z",      "azimuth",   "elevation",   "roll",
    "x-2",       "y-2",         "z-2",    "azimuth-2", "elevation-2", "roll-2",
    "x-3",       "y-3",         "z-3",    "azimuth-3", "elevation-3", "roll-3",
    "x-4",       "y-4",         "z-4",    "azimuth-4", "elevation-4", "roll-4"};

constexpr int outputTagCount = sizeof outputTags / sizeof outputTags[0];

int outputsFor(int sensors) { return outputsPerSensor * sensors + fixedOutputs; }

// The library's class registration: a temporary module registers a clone of itself.
JRegistrar<JTrackerObj> registration;

}  // namespace

JTrackerObj::JTrackerObj()
    : JAddObj(),
      received(),
      receiveLock(),
      continuousEnabled(0),
      timerValue(0),
      inputDeviceProfile(nullptr),
      command(),
      dataBlock(),
      numberSensors(1),
      gotCR(0),
      gotLF(0) {
  numInputs = inputCount;
  numOutputs = outputsFor(1);
  responseText[0] = '\0';
  // Not set before the first record arrives; zeros keep every read of an output defined.
  for (int s = 0; s < maxSensors; ++s) {
    x[s] = y[s] = z[s] = azimuth[s] = elevation[s] = roll[s] = 0;
  }
  receivedText[0] = '\0';
  commandText[0] = '\0';
}

// Copy construction and assignment copy the same fields in declared order: handles as handle
// copies (they share their referents), everything else by value.
JTrackerObj::JTrackerObj(const JTrackerObj& other) : JAddObj(other) { copyOwnFields(other); }

JTrackerObj& JTrackerObj::operator=(const JTrackerObj& other) {
  if (this == &other) return *this;
  JAddObj::operator=(other);
  copyOwnFields(other);
  return *this;
}

void JTrackerObj::copyOwnFields(const JTrackerObj& other) {
  received = other.received;
  receiveLock = other.receiveLock;
  continuousEnabled = other.continuousEnabled;
  timerValue = other.timerValue;
  inputDeviceProfile = other.inputDeviceProfile;
  command = other.command;
  dataBlock = other.dataBlock;
  std::memcpy(x, other.x, sizeof x);
  std::memcpy(y, other.y, sizeof y);
  std::memcpy(z, other.z, sizeof z);
  std::memcpy(azimuth, other.azimuth, sizeof azimuth);
  std::memcpy(elevation, other.elevation, sizeof elevation);
  std::memcpy(roll, other.roll, sizeof roll);
  numberSensors = other.numberSensors;
  gotCR = other.gotCR;
  gotLF = other.gotLF;
  std::memcpy(receivedText, other.receivedText, sizeof receivedText);
  std::memcpy(responseText, other.responseText, sizeof responseText);
  std::memcpy(commandText, other.commandText, sizeof commandText);
  profileOwner = other.profileOwner;
  responseLength = other.responseLength;
  recordStart = other.recordStart;
  lineOverflowed = other.lineOverflowed;
  viewCommandOverOwnText(other.command);
}

JTrackerObj::~JTrackerObj() = default;

void JTrackerObj::viewCommandOverOwnText(const JBlock& source) {
  // An owning block (the empty one of construction) can be shared as it is; a view over the
  // source's commandText would outlive that module if shared.
  if (source.ownsBytes()) return;
  command = JBlock(source.size(), commandText, JBlock::VIEW);
}

const char* JTrackerObj::className() const { return "JTrackerObj"; }

JObject* JTrackerObj::clone() const { return new (std::nothrow) JTrackerObj(*this); }

void JTrackerObj::setSensorCount(int count) {
  numberSensors = count;
  numOutputs = outputsFor(count);
}

void JTrackerObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  JObject::putInteger(out, "numberSensors", numberSensors);
}

void JTrackerObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  const int stored = JObject::getInteger(in, "numberSensors", 0);
  // A stored count out of range (or none at all) means one sensor, not the nearest bound.
  setSensorCount(stored < 1 || stored > maxSensors ? 1 : stored);
}

JArray JTrackerObj::getProperties() {
  JArray properties;
  properties.append(JIntegerProperty("numberSensors", numberSensors, 1, maxSensors));
  return properties;
}

unsigned char JTrackerObj::updateProperty(JProperty& property) {
  if (!(property.getName() == "numberSensors")) return 0;
  auto* count = dynamic_cast<JIntegerProperty*>(&property);
  if (count == nullptr) return 0;  // a property of that name that holds no integer
  int value = count->getValue();
  if (value < 1) value = 1;
  if (value > maxSensors) value = maxSensors;
  setSensorCount(value);
  return 1;
}

JString JTrackerObj::inputTag(int port) {
  if (port < 0 || port >= inputCount) return JString();
  return JString(inputTags[port]);
}

JString JTrackerObj::outputTag(int port) {
  if (port < 0 || port >= outputTagCount) return JString();
  return JString(outputTags[port]);
}

int JTrackerObj::inputType(int port) { return port == 0 ? JBytesData::id : JIntegerData::id; }

int JTrackerObj::outputType(int port) {
  if (port == 0) return JBytesData::id;
  if (port == 1) return JBlockData::id;
  return JIntegerData::id;
}

unsigned char JTrackerObj::inputAllowed(int port) { return inputSet(port).count() == 0 ? 1 : 0; }

unsigned char JTrackerObj::outputAllowed(int /*port*/) { return 1; }

void JTrackerObj::engine(int port, JLinkObj& link) {
  switch (port) {
    case 0:
      takeChunk(link);
      break;
    case 1:
      enableContinuous(link);
      break;
    case 2:
      timerTick(link);
      break;
    default:
      break;  // no such input
  }
}
