#include "CanvasRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "JRegion.h"

namespace jhost {

const JColor CanvasRenderer::linkColor(70, 70, 70);
const JColor CanvasRenderer::nameColor(30, 30, 30);

namespace {

constexpr double kMargin = 24;
constexpr double kLinkWidth = 1.5;
// Side of the dot on each end of a link, in canvas units.
constexpr double kEndDot = 4;
// The name's box reaches this far beyond each side of the face, in canvas units, so that a
// name longer than the face still fits.
constexpr double kNameOverhang = 24;

// The face operations take a link they do not change; the runtime lists its links as const.
JLinkObj& asArgument(const JLinkObj& link) { return const_cast<JLinkObj&>(link); }

}  // namespace

CanvasView CanvasRenderer::fit(Runtime& runtime, double scale) {
  CanvasView view;
  view.scale = scale;
  double left = std::numeric_limits<double>::max(), top = left;
  double right = std::numeric_limits<double>::lowest(), bottom = right;
  for (const std::string& name : runtime.moduleNames()) {
    const JModuleObj* module = runtime.find(name);
    if (module == nullptr) continue;
    const JFRect& b = module->bounds;
    left = std::min(left, b.x - kNameOverhang);
    top = std::min(top, b.y);
    right = std::max(right, b.x + b.width + kNameOverhang);
    bottom = std::max(bottom, b.y + b.height + kNameBand);
  }
  if (left > right) {  // no modules: an empty picture of the margins
    left = top = right = bottom = 0;
  }
  view.dx = kMargin - left * scale;
  view.dy = kMargin - top * scale;
  view.width = static_cast<int>(std::ceil((right - left) * scale + 2 * kMargin));
  view.height = static_cast<int>(std::ceil((bottom - top) * scale + 2 * kMargin));
  return view;
}

void CanvasRenderer::paint(Runtime& runtime, const CanvasView& view, JGraphics g) {
  for (const std::string& name : runtime.moduleNames()) {
    if (JModuleObj* module = runtime.find(name)) paintModule(*module, view, g);
  }
  // Links last, over the faces: a link that crosses a face is still seen to leave its port and
  // to enter the other, instead of seeming to come out of the face's edge where it appears.
  paintLinks(runtime, view, g);
}

void CanvasRenderer::paintModule(JModuleObj& module, const CanvasView& view, JGraphics g) {
  Runtime::callModule(module, "paint", [&] {
    JRegion everything;
    module.paint(g, view.dx, view.dy, everything, view.scale);
  });
  g.setJColor(nameColor);
  g.drawString(module.name(), nameBox(module, view));
}

void CanvasRenderer::paintLinks(Runtime& runtime, const CanvasView& view, JGraphics g) {
  g.setJColor(linkColor);
  // A dot on each end marks the very point the link meets its port.
  const int dot = std::max(3, static_cast<int>(std::lround(kEndDot * view.scale)));
  for (const JLinkObj* link : runtime.links()) {
    const JFPoint from = outputEnd(*link, view), to = inputEnd(*link, view);
    g.drawLine(from, to, kLinkWidth * view.scale);
    for (const JFPoint& end : {from, to}) {
      g.fillRect(static_cast<int>(std::lround(end.x)) - dot / 2, static_cast<int>(std::lround(end.y)) - dot / 2, dot, dot);
    }
  }
}

JFPoint CanvasRenderer::outputEnd(const JLinkObj& link, const CanvasView& view) {
  JFPoint point;
  Runtime::callModule(*link.from, "outputPoint",
                       [&] { point = link.from->outputPoint(link.fromPort, asArgument(link)); });
  return view.toDevice(point);
}

JFPoint CanvasRenderer::inputEnd(const JLinkObj& link, const CanvasView& view) {
  JFPoint point;
  Runtime::callModule(*link.to, "inputPoint",
                       [&] { point = link.to->inputPoint(link.toPort, asArgument(link)); });
  return view.toDevice(point);
}

JRect CanvasRenderer::nameBox(JModuleObj& module, const CanvasView& view) {
  const JFRect& b = module.bounds;
  const JFPoint topLeft = view.toDevice(JFPoint(b.x - kNameOverhang, b.y + b.height + 2));
  return JRect(static_cast<int>(std::lround(topLeft.x)), static_cast<int>(std::lround(topLeft.y)),
               static_cast<int>(std::lround((b.width + 2 * kNameOverhang) * view.scale)),
               static_cast<int>(std::lround((kNameBand - 2) * view.scale)));
}

}  // namespace jhost
