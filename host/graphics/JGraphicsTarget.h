// JGraphicsTarget: where a JGraphics context draws. The recording drawing (JDrawing) keeps every
// operation for tests and for drawings made once and shown several ways; other targets paint
// pixels or write a picture format (the cairo back end, the SVG writer of the live view).
//
// Threads: a target is used by one thread at a time unless it says otherwise (JDrawing may be
// drawn into from several threads at once).
#pragma once

#include <string>

#include "JColor.h"
#include "JGeometry.h"

class JGraphicsTarget {
 public:
  virtual ~JGraphicsTarget();

  // The context's colour became `color`. Painting targets need not care: every operation below
  // carries the colour in force.
  virtual void colorChanged(const JColor& color);
  // Fills `rect` (device pixels) with `color`.
  virtual void fillRect(const JColor& color, const JRect& rect) = 0;
  // Writes `text` centred inside `box` in `color`, in a size that fits the box.
  virtual void drawString(const JColor& color, const std::string& text, const JRect& box) = 0;
  // A straight line of `width` pixels from `from` to `to`.
  virtual void drawLine(const JColor& color, const JFPoint& from, const JFPoint& to, double width) = 0;
};
