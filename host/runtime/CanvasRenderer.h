// CanvasRenderer: draws a graph as its canvas looks. Every module at its place and extent
// (getIExtent), its face by its own paint (which calls its draw), and each module's name under
// its face; then, over the faces, every link as a line from the point its source gives
// (outputPoint) to the point its destination gives (inputPoint), with a dot on each end.
//
// It draws through JGraphics onto any target: the cairo back end for picture files, the SVG
// writer of the live view, a recording for tests. Host thread: it calls into the modules.
#pragma once

#include <string>

#include "JGraphics.h"
#include "JModuleObj.h"
#include "Runtime.h"

namespace jhost {

// How canvas coordinates become device pixels (x * scale + dx), and the picture's size.
struct CanvasView {
  double dx = 0;
  double dy = 0;
  double scale = 1;
  int width = 0;
  int height = 0;

  JFPoint toDevice(const JFPoint& canvas) const {
    return JFPoint(canvas.x * scale + dx, canvas.y * scale + dy);
  }
};

class CanvasRenderer {
 public:
  // Colours of what the host draws itself.
  static const JColor linkColor;
  static const JColor nameColor;

  // The view that holds every module of `runtime` with its name and a margin, at `scale`.
  static CanvasView fit(Runtime& runtime, double scale);

  // Draws the whole canvas: every module (face and name), then every link over them.
  static void paint(Runtime& runtime, const CanvasView& view, JGraphics g);
  // Draws one module's face (its own paint) and its name. A failure of the module's paint is
  // written to the debug channel and the name still drawn.
  static void paintModule(JModuleObj& module, const CanvasView& view, JGraphics g);
  // Draws every link of `runtime`.
  static void paintLinks(Runtime& runtime, const CanvasView& view, JGraphics g);

  // Where a link leaves its source and meets its destination, in device pixels.
  static JFPoint outputEnd(const JLinkObj& link, const CanvasView& view);
  static JFPoint inputEnd(const JLinkObj& link, const CanvasView& view);
  // The box the module's name is written in: under its extent, as wide as the extent and some.
  static JRect nameBox(JModuleObj& module, const CanvasView& view);
  // Height of the band under a module that holds its name, in canvas units.
  static constexpr double kNameBand = 16;
};

}  // namespace jhost
