/*
 * Decides whether a rectangle overlaps the painted area.
 */
#include "JRegion.h"

bool JRegion::intersects(const JFRect& rect) const {
  if (!bounded_) return true;
  if (area_.isEmpty() || rect.isEmpty()) return false;
  // Strict comparisons: rectangles that only share an edge do not intersect.
  return rect.x < area_.x + area_.width && area_.x < rect.x + rect.width &&
         rect.y < area_.y + area_.height && area_.y < rect.y + rect.height;
}
