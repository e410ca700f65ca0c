// The edge layout of JModuleObj: where port marks and link points sit on a module's edges.
//
// A stretch of an edge (from `start` to `start + length`, fractions of the edge's length) is cut
// into `count` equal slots, one per port from `first` on. A port's mark is centred in its slot,
// at most two depths long (so that a lone port on a long edge still looks like a port) and
// `depth` deep into the module; a link meets the port at the middle of its slot on the edge.
// Everything is in canvas coordinates, from the module's bounds.
#include "JModuleObj.h"

#include <algorithm>

namespace {

struct Slot {
  double centre = 0;  // fraction of the edge
  double length = 0;  // fraction of the edge
};

// False when there is no slot to place the port in (no ports on the edge).
bool slotOf(int port, int first, int count, double start, double length, Slot* slot) {
  if (count <= 0) return false;
  const double slotLength = length / count;
  slot->centre = start + (port - first + 0.5) * slotLength;
  slot->length = slotLength;
  return true;
}

double markLength(const Slot& slot, double edgeLength, double depth) {
  return std::min(slot.length * edgeLength, 2 * depth);
}

}  // namespace

JFRect JModuleObj::leftArea(int port, int first, int count, double start, double length,
                            double depth) {
  Slot s;
  if (!slotOf(port, first, count, start, length, &s)) return JFRect();
  const double mark = markLength(s, bounds.height, depth);
  return JFRect(bounds.x, bounds.y + s.centre * bounds.height - mark / 2, depth, mark);
}

JFRect JModuleObj::rightArea(int port, int first, int count, double start, double length,
                             double depth) {
  Slot s;
  if (!slotOf(port, first, count, start, length, &s)) return JFRect();
  const double mark = markLength(s, bounds.height, depth);
  return JFRect(bounds.x + bounds.width - depth, bounds.y + s.centre * bounds.height - mark / 2,
                depth, mark);
}

JFRect JModuleObj::topArea(int port, int first, int count, double start, double length,
                           double depth) {
  Slot s;
  if (!slotOf(port, first, count, start, length, &s)) return JFRect();
  const double mark = markLength(s, bounds.width, depth);
  return JFRect(bounds.x + s.centre * bounds.width - mark / 2, bounds.y, mark, depth);
}

JFRect JModuleObj::bottomArea(int port, int first, int count, double start, double length,
                              double depth) {
  Slot s;
  if (!slotOf(port, first, count, start, length, &s)) return JFRect();
  const double mark = markLength(s, bounds.width, depth);
  return JFRect(bounds.x + s.centre * bounds.width - mark / 2, bounds.y + bounds.height - depth,
                mark, depth);
}

JFPoint JModuleObj::leftPoint(int port, JLinkObj&, int first, int count, double start,
                              double length) {
  Slot s;
  if (!slotOf(port, first, count, start, length, &s)) return JFPoint(bounds.x, bounds.y);
  return JFPoint(bounds.x, bounds.y + s.centre * bounds.height);
}

JFPoint JModuleObj::rightPoint(int port, JLinkObj&, int first, int count, double start,
                               double length) {
  Slot s;
  if (!slotOf(port, first, count, start, length, &s)) {
    return JFPoint(bounds.x + bounds.width, bounds.y);
  }
  return JFPoint(bounds.x + bounds.width, bounds.y + s.centre * bounds.height);
}

JFPoint JModuleObj::topPoint(int port, JLinkObj&, int first, int count, double start,
                             double length) {
  Slot s;
  if (!slotOf(port, first, count, start, length, &s)) return JFPoint(bounds.x, bounds.y);
  return JFPoint(bounds.x + s.centre * bounds.width, bounds.y);
}

JFPoint JModuleObj::bottomPoint(int port, JLinkObj&, int first, int count, double start,
                                double length) {
  Slot s;
  if (!slotOf(port, first, count, start, length, &s)) {
    return JFPoint(bounds.x, bounds.y + bounds.height);
  }
  return JFPoint(bounds.x + s.centre * bounds.width, bounds.y + bounds.height);
}
