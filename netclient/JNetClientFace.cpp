// JNetClientObj's face: port placement, the three lines of text and the status lamp.
//
// The two control inputs share the middle half of the top edge; the data inputs spread over the
// left edge and the outputs over the right edge.
#include "JColor.h"
#include "JInteger.h"
#include "JNetClientObj.h"
#include "JRegion.h"

namespace {
constexpr int kControlInputs = 2;
constexpr double kPortDepth = 6;

JColor lampColor(unsigned char state) {
  if (state == 0) return JColor::red.darker();
  if (state == 1) return JColor::yellow;
  return JColor::red;
}
}  // namespace

JFRect JNetClientObj::inputArea(int port) {
  if (port < kControlInputs) return topArea(port, 0, kControlInputs, 0.25, 0.5, kPortDepth);
  return leftArea(port, kControlInputs, N, 0.0, 1.0, kPortDepth);
}

JFRect JNetClientObj::outputArea(int port) { return rightArea(port, 0, N, 0.0, 1.0, kPortDepth); }

int JNetClientObj::inputFace(int port) { return port < kControlInputs ? FACE_TOP : FACE_LEFT; }

JFPoint JNetClientObj::inputPoint(int port, JLinkObj& link) {
  if (port < kControlInputs) return topPoint(port, link, 0, kControlInputs, 0.25, 0.5);
  return leftPoint(port, link, kControlInputs, N, 0.0, 1.0);
}

JFPoint JNetClientObj::outputPoint(int port, JLinkObj& link) {
  return rightPoint(port, link, 0, N, 0.0, 1.0);
}

void JNetClientObj::paint(JGraphics g, double dx, double dy, JRegion& region, double scale) {
  JModuleObj::paint(g, dx, dy, region, scale);
  const JRect extent = getIExtent(dx, dy, scale);
  const int d = JModuleObj::depth2;
  if (extent.width <= 3 * d || extent.height <= 3 * d) return;  // no room for a lamp
  g.setJColor(lampColor(state.load()));
  g.fillRect(extent.left() + d, extent.top() + d, d, d);
}

void JNetClientObj::draw(JGraphics g, int x, int y, int width, int height) {
  // Each quotient is taken from the height itself, so the three boxes overlap a little and
  // centre at about a quarter, a half and three quarters of it.
  const int third = height / 3;
  const int twelfth = height / 12;
  drawText(g, JString("Socket"), JRect(x, y + twelfth, width, third));
  drawText(g, JString("Client"), JRect(x, y + third, width, third));
  const JString where = address + ":" + JInteger::toJString(port, 10);
  drawText(g, where, JRect(x, y + (2 * height) / 3 - twelfth, width, third));
}
