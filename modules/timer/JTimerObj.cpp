/*
 * Turns a paced worker's steps into a running count for linked modules. Each step stores the next
 * count and broadcasts output 0, and access then gives that count to the link. The count is the
 * state shared between threads and is atomic; period and pause live in the worker itself. Startup
 * and close only start and stop the worker, so the count carries on over a restart.
 */
#include "JTimerObj.h"

#include <algorithm>
#include <climits>
#include <new>

#include "JIntegerData.h"
#include "JRegistrar.h"
#include "JContent.h"
#include "JIntegerProperty.h"

namespace {

JRegistrar<JTimerObj> registration;

}  // namespace

JTimerObj::JTimerObj() : worker_(defaultPeriod) {
  numInputs = 1;
  numOutputs = 1;
}

JTimerObj::JTimerObj(const JTimerObj& other) : JAddObj(other), worker_(other.worker_.period()) {
  worker_.setPaused(other.worker_.paused());
}

// The worker must end here, in the body: tick_ is declared after worker_ and so is destroyed
// before it, and a late step would still use it.
JTimerObj::~JTimerObj() { worker_.stop(); }

JObject* JTimerObj::clone() const { return new (std::nothrow) JTimerObj(*this); }

// INT_MAX is tested before the addition, which would otherwise overflow. A negative count also
// restarts at 1, so -7 gives 1.
int JTimerObj::nextTick(int tick) { return tick >= INT_MAX || tick < 0 ? 1 : tick + 1; }

void JTimerObj::setPeriod(int period) { worker_.setPeriod(std::clamp(period, minPeriod, maxPeriod)); }

void JTimerObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  JObject::putInteger(out, "period", period());
}

void JTimerObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  setPeriod(JObject::getInteger(in, "period", defaultPeriod));
}

void JTimerObj::startup() {
  worker_.start(name(), [this] { return step(); });
}

void JTimerObj::close() { worker_.stop(); }

bool JTimerObj::step() {
  // Stored before the broadcast, so that a receiver finds the new count. Separate load and store
  // suffice because only step writes tick_.
  tick_.store(nextTick(tick_.load()));
  broadcast(0);
  return true;
}

JArray JTimerObj::getProperties() {
  JArray properties;
  properties.append(JIntegerProperty("period", period(), minPeriod, maxPeriod));
  return properties;
}

unsigned char JTimerObj::updateProperty(JProperty& property) {
  if (!(property.getName() == "period")) return 0;
  auto* entered = dynamic_cast<JIntegerProperty*>(&property);
  if (entered == nullptr) return 0;
  setPeriod(entered->getValue());
  return 1;
}

JString JTimerObj::inputTag(int port) { return port == 0 ? JString("enable") : JString(); }
JString JTimerObj::outputTag(int port) { return port == 0 ? JString("tick") : JString(); }
int JTimerObj::inputType(int) { return JIntegerData::id; }
int JTimerObj::outputType(int) { return JIntegerData::id; }

void JTimerObj::access(int, JLinkObj&, const JDataType& data) { data.setValue(tick_.load()); }

void JTimerObj::engine(int port, JLinkObj& link) {
  if (port != 0) return;
  // The link writes the delivered value into this variable.
  int enable = 0;
  link.access(JIntegerData(enable));
  worker_.setPaused(enable == 0);
}

void JTimerObj::draw(JGraphics g, int x, int y, int width, int height) {
  const int half = height / 2;
  drawText(g, JString("Timer"), JRect(x, y, width, half));
  drawText(g, JString::fromStd("every " + std::to_string(period()) + " ms"), JRect(x, y + half, width, height - half));
}
