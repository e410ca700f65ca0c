/*
 * Gives a module its default behaviour: a framed box with integer inputs down the left edge and
 * integer outputs down the right, which ignores what it is fed. Painting and the update areas both
 * take port marks from inputArea and outputArea, while link points are worked out separately from
 * the same port counts. Calls towards the graph go through host(); while it is null, broadcasts
 * and repaints are dropped and link counts are zero.
 */
#include "JModuleObj.h"

#include <algorithm>

#include <cmath>
#include <string>

#include "JInteger.h"
#include "JIntegerData.h"
#include "JLinkSet.h"
#include "JRegion.h"
#include "JViewObj.h"

// Large enough that the socket client's lamp, a square of this side, is seen at a glance.
int JModuleObj::depth2 = 10;

namespace {

// Rounds to the nearest pixel, halves away from zero: 2.5 gives 3 and -2.5 gives -3, where a bare
// cast would cut towards zero.
int toPixel(double value) { return static_cast<int>(std::lround(value)); }

const JColor frameColor(64, 64, 64);
const JColor backgroundColor(232, 232, 232);
const JColor integerPortColor(40, 90, 200);
const JColor bytesPortColor(200, 120, 20);
}  // namespace

JModuleObj::JModuleObj() = default;

// The host and name are not taken from `other`: a copy has to be attached on its own.
JModuleObj::JModuleObj(const JModuleObj& other)
    : JViewObj(other), numInputs(other.numInputs), numOutputs(other.numOutputs) {}

JModuleObj& JModuleObj::operator=(const JModuleObj& other) {
  // The graph binding (host and name) stays with this object: assignment copies state only.
  if (this != &other) {
    JViewObj::operator=(other);
    numInputs = other.numInputs;
    numOutputs = other.numOutputs;
  }
  return *this;
}

JModuleObj::~JModuleObj() = default;

void JModuleObj::startup() {}
void JModuleObj::reset() {}
void JModuleObj::close() {}

// The offsets are pixels, added after scaling: x 10 at scale 2 with dx 5 gives 25.
JRect JModuleObj::getIExtent(double dx, double dy, double scale) {
  return JRect(toPixel(bounds.x * scale + dx), toPixel(bounds.y * scale + dy),
               toPixel(bounds.width * scale), toPixel(bounds.height * scale));
}

void JModuleObj::paint(JGraphics g, double dx, double dy, JRegion& region, double scale) {
  // Tested in canvas coordinates, before any scaling.
  if (!region.intersects(bounds)) return;
  const JRect extent = getIExtent(dx, dy, scale);
  g.setJColor(frameColor);
  g.fillRect(extent.x, extent.y, extent.width, extent.height);
  g.setJColor(backgroundColor);
  // Filling one pixel in from each side leaves the first fill showing as the frame.
  g.fillRect(extent.x + 1, extent.y + 1, extent.width - 2, extent.height - 2);

  auto drawPort = [&](const JFRect& area, int type) {
    // An edge without ports yields an empty rectangle from the layout helpers.
    if (area.isEmpty()) return;
    g.setJColor(JDataType::isBytesType(type) ? bytesPortColor : integerPortColor);
    g.fillRect(toPixel(area.x * scale + dx), toPixel(area.y * scale + dy),
               toPixel(area.width * scale), toPixel(area.height * scale));
  };
  const int inputs = numInputs;
  for (int port = 0; port < inputs; ++port) drawPort(inputArea(port), inputType(port));
  const int outputs = numOutputs;
  for (int port = 0; port < outputs; ++port) drawPort(outputArea(port), outputType(port));

  g.setJColor(JColor::black);
  // The inset is in pixels and does not scale: an extent 100 wide leaves draw 80.
  draw(g, extent.x + depth2, extent.y + depth2, extent.width - 2 * depth2,
       extent.height - 2 * depth2);
}

JArray JModuleObj::getProperties() { return JArray(); }
unsigned char JModuleObj::updateProperty(JProperty&) { return 0; }

JString JModuleObj::inputTag(int port) {
  return JString("in-") + JInteger::toJString(port, 10);
}

JString JModuleObj::outputTag(int port) {
  return JString("out-") + JInteger::toJString(port, 10);
}

// A negative port asks for the union of all the input areas.
JFRect JModuleObj::calculateInputUpdate(int port) {
  if (port >= 0) return inputArea(port);
  JFRect all;
  const int inputs = numInputs;
  for (int p = 0; p < inputs; ++p) all |= inputArea(p);
  return all;
}

JFRect JModuleObj::calculateOutputUpdate(int port) {
  if (port >= 0) return outputArea(port);
  JFRect all;
  const int outputs = numOutputs;
  for (int p = 0; p < outputs; ++p) all |= outputArea(p);
  return all;
}

int JModuleObj::inputType(int) { return JIntegerData::id; }
int JModuleObj::outputType(int) { return JIntegerData::id; }

void JModuleObj::draw(JGraphics, int, int, int, int) {}

// Leaves the variable untouched, so a link reading an integer output outside a delivery gets the 0
// it started with.
void JModuleObj::access(int, JLinkObj&, const JDataType&) {}

unsigned char JModuleObj::inputAllowed(int) { return 1; }
unsigned char JModuleObj::outputAllowed(int) { return 1; }

JFRect JModuleObj::inputArea(int port) {
  return leftArea(port, 0, numInputs, 0.0, 1.0, defaultPortDepth);
}

JFRect JModuleObj::outputArea(int port) {
  return rightArea(port, 0, numOutputs, 0.0, 1.0, defaultPortDepth);
}

int JModuleObj::inputFace(int) { return FACE_LEFT; }
int JModuleObj::outputFace(int) { return FACE_RIGHT; }

// Takes the same slots as inputArea, so that a link ends at the middle of its mark; change the two
// together.
JFPoint JModuleObj::inputPoint(int port, JLinkObj& link) {
  return leftPoint(port, link, 0, numInputs, 0.0, 1.0);
}

JFPoint JModuleObj::outputPoint(int port, JLinkObj& link) {
  return rightPoint(port, link, 0, numOutputs, 0.0, 1.0);
}

void JModuleObj::engine(int, JLinkObj&) {}

void JModuleObj::broadcast(int port) {
  // Port numbers outside the outputs never reach the host.
  if (port < 0 || port >= numOutputs) return;
  if (JModuleHost* h = host()) h->broadcast(*this, port);
}

void JModuleObj::repaint() {
  if (JModuleHost* h = host()) h->repaint(*this, bounds);
}

void JModuleObj::repaintView(const JFRect& area, int) {
  if (JModuleHost* h = host()) h->repaint(*this, area);
}

JLinkSet JModuleObj::inputSet(int port) const {
  JModuleHost* h = host();
  return JLinkSet(h != nullptr ? h->linkCount(*this, true, port) : 0);
}

JLinkSet JModuleObj::outputSet(int port) const {
  JModuleHost* h = host();
  return JLinkSet(h != nullptr ? h->linkCount(*this, false, port) : 0);
}

void JModuleObj::drawText(JGraphics g, const JString& text, const JRect& rect) {
  g.drawString(text.str(), rect);
}

void JModuleObj::attachHost(JModuleHost* host, const std::string& name) {
  name_ = name;
  // Stored after the name, so that a thread which finds the host here finds the name already set.
  host_.store(host);
}

void JModuleObj::detachHost() {
  // Cleared in the reverse order: the host goes before the name does.
  host_.store(nullptr);
  name_.clear();
}
