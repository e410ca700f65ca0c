/*
 * Holds the last integer taken and its product with a bounded factor, so that a link can read the
 * result at any later time. engine pulls the new value through its link, stores the product in
 * output_ and broadcasts; readers then fetch output_ through access. updateProperty runs the same
 * sequence on the stored input_. In both, output_ is set before broadcast, because a host may read
 * the output during that call.
 */
#include "JScaleObj.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <string>

#include "JContent.h"
#include "JIntegerData.h"
#include "JIntegerProperty.h"
#include "JRegistrar.h"

namespace {

// Registers the class when jhost loads the library: a prototype calls Register and goes away.
JRegistrar<JScaleObj> registration;

}  // namespace

JScaleObj::JScaleObj() {
  numInputs = 1;
  numOutputs = 1;
}

JScaleObj::~JScaleObj() = default;

// nothrow: a module operation never throws towards the host; null says there was no memory.
JObject* JScaleObj::clone() const { return new (std::nothrow) JScaleObj(*this); }

int JScaleObj::scale(int value, int factor) {
  // Widened before multiplying, since overflow in int is undefined. INT_MIN times -1 gives
  // 2147483648 here, which the clamp turns into INT_MAX.
  const std::int64_t product = static_cast<std::int64_t>(value) * factor;
  return static_cast<int>(std::clamp<std::int64_t>(product, INT_MIN, INT_MAX));
}

void JScaleObj::setFactor(int factor) { factor_ = std::clamp(factor, minFactor, maxFactor); }

void JScaleObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  JObject::putInteger(out, "factor", factor_);
}

void JScaleObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  setFactor(JObject::getInteger(in, "factor", defaultFactor));
}

JArray JScaleObj::getProperties() {
  JArray properties;
  properties.append(JIntegerProperty("factor", factor_, minFactor, maxFactor));
  return properties;
}

unsigned char JScaleObj::updateProperty(JProperty& property) {
  auto* entered = dynamic_cast<JIntegerProperty*>(&property);
  // The pointer cast gives null for another property type instead of throwing. A refused property
  // returns 0 with nothing changed or broadcast.
  if (entered == nullptr || !(property.getName() == "factor")) return 0;
  setFactor(entered->getValue());
  output_ = scale(input_, factor_);
  broadcast(0);
  repaint();
  return 1;
}

JString JScaleObj::inputTag(int port) { return port == 0 ? JString("in") : JString(); }
JString JScaleObj::outputTag(int port) { return port == 0 ? JString("out") : JString(); }
int JScaleObj::inputType(int) { return JIntegerData::id; }
int JScaleObj::outputType(int) { return JIntegerData::id; }

void JScaleObj::draw(JGraphics g, int x, int y, int width, int height) {
  drawText(g, JString::fromStd("x " + std::to_string(factor_)), JRect(x, y, width, height));
}

void JScaleObj::access(int port, JLinkObj&, const JDataType& data) {
  if (port == 0) data.setValue(output_);
}

void JScaleObj::engine(int port, JLinkObj& link) {
  if (port != 0) return;
  // The temporary JIntegerData refers to input_, so the source's setValue writes straight into it.
  link.access(JIntegerData(input_));
  output_ = scale(input_, factor_);
  broadcast(0);
}
