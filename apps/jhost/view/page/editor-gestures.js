// CanvasGestures: what the mouse does on the canvas, as patching tools do it.
//   edit mode: press on a face and drag moves it (and the rest of the selection with it); a press
//              on an output port drags a link to an input, one on an input port a link to an
//              output (patching tools take both); a press on empty canvas draws a rubber band;
//              shift adds to the selection or takes out of it; a click on a link selects it;
//              double-click on a face opens its properties, on empty canvas places a module.
//   run mode:  a click on a face goes to the module (a toggle flips).
// It changes nothing itself: the editor sends each finished gesture as one request.
"use strict";

// A press that moves less than this (device pixels) is a click, not a drag.
const DRAG_THRESHOLD = 3;

class CanvasGestures {
  constructor(editor, canvas) {
    this.editor = editor;
    this.canvas = canvas;
    this.gesture = null;
    const svg = canvas.svg;
    svg.addEventListener("mousedown", (e) => this.down(e));
    window.addEventListener("mousemove", (e) => this.move(e));
    window.addEventListener("mouseup", (e) => this.up(e));
    svg.addEventListener("dblclick", (e) => this.doubleClick(e));
  }

  down(event) {
    if (event.button !== 0 || this.gesture) return;
    const point = this.canvas.eventPoint(event);
    const moduleGroup = event.target.closest(".ed-module");
    if (this.editor.mode === "run") {
      if (moduleGroup) this.gesture = {kind: "click", name: moduleGroup.dataset.name, start: point};
      return;
    }
    event.preventDefault();  // no text selection while dragging
    this.editor.focusCanvas();
    const port = event.target.closest("circle.ed-out, circle.ed-in");
    if (port) {
      this.startLink(port, point);
      return;
    }
    if (moduleGroup) {
      this.startMove(moduleGroup.dataset.name, point, event.shiftKey);
      return;
    }
    const link = event.target.closest(".ed-link-group");
    if (link) {
      if (event.shiftKey) this.canvas.toggle("link", link.dataset.link);
      else this.canvas.select([], [link.dataset.link], false);
      return;
    }
    const band = svgElement("rect", {class: "ed-band", x: point[0], y: point[1], width: 0, height: 0});
    this.canvas.toolLayer.appendChild(band);
    this.gesture = {kind: "band", start: point, band: band, add: event.shiftKey};
  }

  startMove(name, point, shift) {
    const selected = this.canvas.selectedModules;
    let toggleOnClick = false;
    if (shift) {
      if (selected.has(name)) toggleOnClick = true;
      else this.canvas.select([name], [], true);
    } else if (!selected.has(name)) {
      this.canvas.select([name], [], false);
    }
    this.gesture = {kind: "move", name: name, start: point, moved: false, toggleOnClick: toggleOnClick, shift: shift,
      names: [...this.canvas.selectedModules], dx: 0, dy: 0};
  }

  // A link dragged from `circle`'s port: from an output to an input, or from an input to an
  // output. The ports at the other end that would take it light up.
  startLink(circle, point) {
    const fromInput = circle.classList.contains("ed-in");
    const end = circle.dataset.port;
    const start = this.canvas.portPoint(end, fromInput ? "inputs" : "outputs") || point;
    const line = svgElement("line", {class: "ed-drag-link", x1: start[0], y1: start[1], x2: point[0], y2: point[1]});
    this.canvas.toolLayer.appendChild(line);
    const gesture = {kind: "link", end: end, fromInput: fromInput, line: line, accepting: null};
    this.gesture = gesture;
    this.editor.linkTargets(end, fromInput).then((accepting) => {
      if (this.gesture !== gesture) return;
      gesture.accepting = accepting;
      this.canvas.highlightTargets(accepting, fromInput ? "ed-out" : "ed-in");
    });
  }

  move(event) {
    const g = this.gesture;
    if (!g) return;
    const point = this.canvas.eventPoint(event);
    if (g.kind === "move") {
      const dx = point[0] - g.start[0], dy = point[1] - g.start[1];
      if (!g.moved && Math.hypot(dx, dy) < DRAG_THRESHOLD) return;
      if (!g.moved) this.canvas.raise(g.names);
      g.moved = true;
      g.dx = dx / this.canvas.scale;
      g.dy = dy / this.canvas.scale;
      this.canvas.setOffset(g.names, g.dx, g.dy);
    } else if (g.kind === "link") {
      g.line.setAttribute("x2", point[0]);
      g.line.setAttribute("y2", point[1]);
    } else if (g.kind === "band") {
      g.band.setAttribute("x", Math.min(point[0], g.start[0]));
      g.band.setAttribute("y", Math.min(point[1], g.start[1]));
      g.band.setAttribute("width", Math.abs(point[0] - g.start[0]));
      g.band.setAttribute("height", Math.abs(point[1] - g.start[1]));
    }
  }

  up(event) {
    const g = this.gesture;
    if (!g) return;
    this.gesture = null;
    const point = this.canvas.eventPoint(event);
    if (g.kind === "click") {
      if (Math.hypot(point[0] - g.start[0], point[1] - g.start[1]) >= DRAG_THRESHOLD) return;
      const [cx, cy] = this.canvas.toCanvas(...point);
      const [x, y] = this.canvas.position(g.name);
      this.editor.click(g.name, Math.round(cx - x), Math.round(cy - y));
    } else if (g.kind === "move") {
      if (g.moved) {
        this.editor.moveBy(g.names, Math.round(g.dx), Math.round(g.dy));
      } else if (g.toggleOnClick) {
        this.canvas.toggle("module", g.name);
      } else if (!g.shift) {
        this.canvas.select([g.name], [], false);  // a click in a selection keeps only that one
      }
    } else if (g.kind === "link") {
      g.line.remove();
      this.canvas.clearTargets();
      const other = event.target.closest ? event.target.closest(g.fromInput ? "circle.ed-out" : "circle.ed-in") : null;
      if (other) {
        const target = other.dataset.port;
        const known = g.accepting ? g.accepting.has(target) : false;
        if (g.fromInput) this.editor.connect(target, g.end, known);
        else this.editor.connect(g.end, target, known);
      }
    } else if (g.kind === "band") {
      g.band.remove();
      const tiny = Math.hypot(point[0] - g.start[0], point[1] - g.start[1]) < DRAG_THRESHOLD;
      if (tiny) {
        if (!g.add) this.canvas.select([], [], false);
      } else {
        this.canvas.select(this.canvas.modulesIn(g.start, point), [], g.add);
      }
    }
  }

  doubleClick(event) {
    if (this.editor.mode !== "edit") return;
    const moduleGroup = event.target.closest(".ed-module");
    if (moduleGroup) {
      this.editor.openProperties(moduleGroup.dataset.name);
      return;
    }
    if (event.target.closest(".ed-link-group") || event.target.closest(".ed-port")) return;
    this.editor.quickPlace(this.canvas.eventPoint(event));
  }
}
