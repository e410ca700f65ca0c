/*
 * Holds one integer and flips it between 0 and the last nonzero value. Toggle deliveries and
 * clicks both end in flip, while content and the property go through setValue. Changes made while
 * running are broadcast and repainted; a value read from content is first sent by startup. Linked
 * modules then fetch it through access.
 */
#include "JToggleObj.h"

#include <new>
#include <string>

#include "JIntegerData.h"
#include "JRegistrar.h"
#include "JContent.h"
#include "JIntegerProperty.h"

namespace {

JRegistrar<JToggleObj> registration;

}  // namespace

JToggleObj::JToggleObj() {
  numInputs = 1;
  numOutputs = 1;
}

JToggleObj::~JToggleObj() = default;

JObject* JToggleObj::clone() const { return new (std::nothrow) JToggleObj(*this); }

// Only stores, so callers broadcast where needed. After 5 and then 0, value_ is 0 and lastNonzero_
// is still 5. As zero is never remembered, a flip from 0 always has a nonzero value to return to.
void JToggleObj::setValue(int value) {
  value_ = value;
  if (value != 0) lastNonzero_ = value;
}

void JToggleObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  JObject::putInteger(out, "value", value_);
}

void JToggleObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  setValue(JObject::getInteger(in, "value", defaultValue));
}

void JToggleObj::startup() { broadcast(0); }

JArray JToggleObj::getProperties() {
  JArray properties;
  // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
  properties.append(JIntegerProperty("value", value_, -2147483647 - 1, 2147483647));
  return properties;
}

unsigned char JToggleObj::updateProperty(JProperty& property) {
  if (!(property.getName() == "value")) return 0;
  auto* entered = dynamic_cast<JIntegerProperty*>(&property);
  if (entered == nullptr) return 0;
  setValue(entered->getValue());
  // Sent even when the entered value equals the current one.
  broadcast(0);
  repaint();
  return 1;
}

JString JToggleObj::inputTag(int port) { return port == 0 ? JString("toggle") : JString(); }
JString JToggleObj::outputTag(int port) { return port == 0 ? JString("value") : JString(); }
int JToggleObj::inputType(int) { return JIntegerData::id; }
int JToggleObj::outputType(int) { return JIntegerData::id; }

void JToggleObj::access(int, JLinkObj&, const JDataType& data) { data.setValue(value_); }

void JToggleObj::engine(int port, JLinkObj& link) {
  if (port != 0) return;
  // Starts at zero, which counts as no flip.
  int delivered = 0;
  link.access(JIntegerData(delivered));
  if (delivered == 0) return;
  flip();
}

void JToggleObj::flip() {
  // Leaves lastNonzero_ alone, so -3 goes to 0 and back to -3.
  value_ = value_ == 0 ? lastNonzero_ : 0;
  broadcast(0);
  repaint();
}

// The position is ignored: a click anywhere flips.
bool JToggleObj::click(double, double) {
  flip();
  return true;
}

void JToggleObj::draw(JGraphics g, int x, int y, int width, int height) {
  const JString shown = value_ == 0 ? JString("off") : JString::fromStd("on " + std::to_string(value_));
  const int half = height / 2;
  drawText(g, JString("Toggle"), JRect(x, y, width, half));
  drawText(g, shown, JRect(x, y + half, width, height - half));
}
