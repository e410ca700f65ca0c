// The module's face: its label and where its ports sit. Input 0 on the left, inputs 1 and 2 on
// top, outputs 0 and 1 at the bottom, the sensors' values down the right edge.
#include "JTrackerObj.h"

namespace {

constexpr double portDepth = 6;

}  // namespace

void JTrackerObj::draw(JGraphics g, int x0, int y0, int width, int height) {
  drawText(g, "Polhemus", JRect(x0, y0, width, height));
}

JFRect JTrackerObj::inputArea(int port) {
  if (port < 1) return leftArea(port, 0, 1, 0.1, 0.8, portDepth);
  return topArea(port, 1, 2, 0.25, 0.5, portDepth);
}

JFRect JTrackerObj::outputArea(int port) {
  if (port < 2) return bottomArea(port, 0, 2, 0.25, 0.5, portDepth);
  return rightArea(port, 2, 6 * numberSensors, 0.1, 0.8, portDepth);
}

JFPoint JTrackerObj::inputPoint(int port, JLinkObj& link) {
  if (port < 1) return leftPoint(port, link, 0, 1, 0.1, 0.8);
  return topPoint(port, link, 1, 2, 0.25, 0.5);
}

JFPoint JTrackerObj::outputPoint(int port, JLinkObj& link) {
  if (port < 2) return bottomPoint(port, link, 0, 2, 0.25, 0.5);
  return rightPoint(port, link, 2, 6 * numberSensors, 0.1, 0.8);
}

int JTrackerObj::inputFace(int port) { return port < 1 ? FACE_LEFT : FACE_TOP; }

int JTrackerObj::outputFace(int port) { return port < 2 ? FACE_BOTTOM : FACE_RIGHT; }
