/*
 * Turns what the graph delivers to this module into messages for sender_, and keeps the settings
 * that shape them. engine() sorts a delivery by port: port 0 is decoded as a tracker block, an
 * integer port is read as one value, and both end in send(), which also schedules the face's
 * redraw. Settings arrive through readContent() or updateProperty(), which bring them into range.
 * The sender keeps its own copy of the destination, so a change to host_, port_ or address_ takes
 * effect only once destinationChanged() runs.
 */
#include "JOscOutObj.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "JBlock.h"
#include "JBlockData.h"
#include "JIntegerData.h"
#include "JRegistrar.h"
#include "JComponent.h"
#include "JContent.h"
#include "JIntegerProperty.h"
#include "JModuleHost.h"
#include "JStringProperty.h"
#include "OscAddress.h"
#include "TrackerBlock.h"

namespace {

JRegistrar<JOscOutObj> registration;

constexpr int maxPort = 65535;

}  // namespace

JOscOutObj::JOscOutObj() : address_(osc::defaultAddress) {
  setIntegers(0);
  destinationChanged();
}

JOscOutObj::JOscOutObj(const JOscOutObj& other)
    : JAddObj(other),
      host_(other.host_),
      port_(other.port_),
      address_(other.address_),
      integers_(other.integers_),
      bundle_(other.bundle_) {
  // The sender is not copied, so it must be given the copied destination here; when the host is a
  // name, the copy starts a lookup of its own.
  destinationChanged();
}

JOscOutObj::~JOscOutObj() { sender_.stop(); }

JObject* JOscOutObj::clone() const { return new (std::nothrow) JOscOutObj(*this); }

// The input count follows the setting, plus one for the tracker block: 99 is cut to 32 and gives
// 33 inputs, -3 becomes 0 and gives 1.
void JOscOutObj::setIntegers(int count) {
  integers_ = std::clamp(count, 0, maxIntegers);
  numInputs = 1 + integers_;
  numOutputs = 0;
}

bool JOscOutObj::setAddress(const std::string& address) {
  const std::string problem = osc::addressProblem(address);
  if (!problem.empty()) {
    JComponent::debug("address '" + address + "' refused: " + problem + "; keeping '" + address_ + "'");
    return false;
  }
  // Only the member changes here; callers follow with destinationChanged() to pass it on.
  address_ = address;
  return true;
}

void JOscOutObj::destinationChanged() { sender_.setDestination(host_, port_, address_); }

std::string JOscOutObj::destinationText() const { return host_ + ":" + std::to_string(port_); }

void JOscOutObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  JObject::putObject(out, "host", JString::fromStd(host_));
  JObject::putInteger(out, "port", port_);
  JObject::putObject(out, "address", JString::fromStd(address_));
  JObject::putInteger(out, "integers", integers_);
  JObject::putInteger(out, "bundle", bundle_ ? 1 : 0);
}

void JOscOutObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  // A missing host or address keeps the current value, while a missing number falls back to its
  // default.
  if (auto* text = dynamic_cast<JString*>(JObject::getObject(in, "host"))) host_ = text->str();
  port_ = std::clamp(JObject::getInteger(in, "port", defaultPort), 1, maxPort);
  if (auto* text = dynamic_cast<JString*>(JObject::getObject(in, "address"))) setAddress(text->str());
  setIntegers(JObject::getInteger(in, "integers", 0));
  bundle_ = JObject::getInteger(in, "bundle", 0) != 0;
  // Called once, after host, port and address are all in place, so no lookup starts for a
  // half-read destination.
  destinationChanged();
}

void JOscOutObj::startup() { sender_.setModuleName(name()); }

void JOscOutObj::close() { sender_.stop(); }

JArray JOscOutObj::getProperties() {
  JArray properties;
  properties.append(JStringProperty("host", JString::fromStd(host_)));
  properties.append(JIntegerProperty("port", port_, 1, maxPort));
  properties.append(JStringProperty("address", JString::fromStd(address_)));
  properties.append(JIntegerProperty("integers", integers_, 0, maxIntegers));
  properties.append(JIntegerProperty("bundle", bundle_ ? 1 : 0, 0, 1));
  return properties;
}

// Gives 1 when the value was taken, and 0 for an unknown name, another property type or a refused
// address.
unsigned char JOscOutObj::updateProperty(JProperty& property) {
  const JString name = property.getName();
  if (auto* entered = dynamic_cast<JStringProperty*>(&property)) {
    if (name == "host") {
      host_ = entered->getValue().str();
    } else if (name == "address") {
      if (!setAddress(entered->getValue().str())) return 0;
    } else {
      return 0;
    }
    destinationChanged();
    repaint();
    return 1;
  }
  if (auto* entered = dynamic_cast<JIntegerProperty*>(&property)) {
    const int value = entered->getValue();
    if (name == "port") {
      port_ = std::clamp(value, 1, maxPort);
      destinationChanged();
    } else if (name == "integers") {
      setIntegers(value);
    } else if (name == "bundle") {
      // The sender need not be told: takeTrackerBlock() reads the flag for each block.
      bundle_ = value != 0;
    } else {
      return 0;
    }
    repaint();
    return 1;
  }
  return 0;
}

JString JOscOutObj::inputTag(int port) {
  if (port == 0) return JString("tracker block");
  if (port >= 1 && port <= integers_) return JString::fromStd("int-" + std::to_string(port - 1));
  return JString();
}

int JOscOutObj::inputType(int port) { return port == 0 ? JBlockData::id : JIntegerData::id; }

void JOscOutObj::draw(JGraphics g, int x, int y, int width, int height) {
  std::string count = std::to_string(sent()) + " sent";
  if (const std::uint64_t lost = dropped(); lost > 0) count += ", " + std::to_string(lost) + " dropped";
  const int half = height / 2;
  drawText(g, JString::fromStd("OSC " + destinationText()), JRect(x, y, width, half));
  drawText(g, JString::fromStd(count), JRect(x, y + half, width, height - half));
}

void JOscOutObj::engine(int port, JLinkObj& link) {
  if (port == 0) {
    takeTrackerBlock(link);
    return;
  }
  // A link left on a port that a smaller count removed names no integer input.
  if (port < 1 || port > integers_) return;
  OscOutgoing message;
  message.kind = OscOutgoing::Kind::integer;
  // Ports of integer inputs count from 1 and their tags from 0: port 3 sends as int-2.
  message.input = port - 1;
  link.access(JIntegerData(message.value));
  send(message);
}

void JOscOutObj::send(const OscOutgoing& message) {
  sender_.send(message);
  countsChanged();
}

void JOscOutObj::countsChanged() {
  // The first change arms one timed call, and changes before it fires share its redraw. Without a
  // host, or when callAt() declines, the flag stays false and the next change tries again.
  if (repaintWaiting_) return;
  JModuleHost* host = JModuleObj::host();  // the graph's host, not the "host" setting
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  repaintWaiting_ = host != nullptr && host->callAt(*this, due, [this] {
    repaintWaiting_ = false;
    repaint();
  });
}

void JOscOutObj::takeTrackerBlock(JLinkObj& link) {
  // A delivered block is read where the link holds it: its figures are only copied out. Outside
  // a delivery it comes through access.
  JBlock::Span bytes{};
  // Declared outside the branch because bytes may point into it until the figures are decoded.
  JBlock block;
  if (!link.deliveredSpan(bytes)) {
    link.access(JBlockData(block));
    bytes = block.span();
  }
  std::string problem;
  const auto figures = osc::decodeTrackerBlock(reinterpret_cast<const unsigned char*>(bytes.data), bytes.size, &problem);
  if (!figures) {
    refusedBlocks_.fetch_add(1);
    // Size and sensor faults are reported separately: after a 27-byte block has had its line, a
    // 28-byte block naming sensor 4 still gets one.
    bool& reported = bytes.size == osc::trackerBlockSize ? sensorReported_ : sizeReported_;
    if (!reported) {
      reported = true;
      JComponent::debug("dropped " + problem + "; such blocks are dropped and counted from now on");
    }
    return;
  }
  OscOutgoing message;
  message.figures = *figures;
  message.bundled = bundle_;
  // Stamped here, before composing and sending, so the tag tells the time of delivery.
  if (bundle_) message.stamp = OscSender::now();
  send(message);
}
