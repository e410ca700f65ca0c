// JSerialObj's face: "Serial" over the port's name and settings, and the lamp of its state in
// the colours of the socket client's lamp (dark red closed, yellow opening, red open).
#include "JColor.h"
#include "JRegion.h"
#include "JSerialObj.h"

namespace {

JColor lampColor(int state) {
  if (state == JSerialObj::closed) return JColor::red.darker();
  if (state == JSerialObj::opening) return JColor::yellow;
  return JColor::red;
}

}  // namespace

void JSerialObj::paint(JGraphics g, double dx, double dy, JRegion& region, double scale) {
  JModuleObj::paint(g, dx, dy, region, scale);
  const JRect extent = getIExtent(dx, dy, scale);
  const int d = JModuleObj::depth2;
  if (extent.width <= 3 * d || extent.height <= 3 * d) return;  // no room for a lamp
  g.setJColor(lampColor(state_.load()));
  g.fillRect(extent.left() + d, extent.top() + d, d, d);
}

void JSerialObj::draw(JGraphics g, int x, int y, int width, int height) {
  const int third = height / 3;
  const int twelfth = height / 12;
  const JString port = portName();
  drawText(g, JString("Serial"), JRect(x, y + twelfth, width, third));
  drawText(g, port.length() > 0 ? port : JString("no port"), JRect(x, y + third, width, third));
  drawText(g, JString(settings().text().c_str()), JRect(x, y + (2 * height) / 3 - twelfth, width, third));
}
