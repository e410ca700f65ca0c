// EditorCanvas: the editor's layer over the live canvas. For every module of the graph it keeps
// one group (a hit area the size of the face, its ports as circles, a title) drawn where the
// module is, and one line per link between the ports' points. The modules' faces, value labels
// and rates stay those the live view draws; this layer only moves them with their module.
//
// Coordinates: the graph's positions are canvas units; the SVG shows device pixels,
// device = scale * canvas + origin, with the live view's scale and origin, which the server keeps
// fixed for an edited graph (its "view"), so that every page shows a graph alike and nothing
// jumps as modules come and go. A face the live view drew before a move reached it is shifted
// onto its module by a transform of its own, with its labels and rate, until it is drawn again
// where the module is. Transforms are kept for what is moving: each one costs the browser's
// painting, and a thousand of them made every frame of a large graph slow.
//
// Only what changed is redrawn: a change from the server (patch) names the modules and links it
// touched, and only those are drawn again (a module that only moved is only placed again);
// applyGraph, for a whole graph, compares each module and link with what it has; a drag moves
// the dragged groups and re-draws the links that touch them, nothing else. Nothing here reads
// the layout after writing it, so the browser lays the canvas out at most once a frame.
"use strict";

// The live view's scale (device pixels per canvas unit), and where canvas (0, 0) is shown.
const EDITOR_SCALE = 1.5;
const EDITOR_ORIGIN = [24, 24];
const PORT_RADIUS = 4.5;

function linkKey(link) { return link.from + " -> " + link.to; }

// Shifts `element` by [dx, dy] device pixels, or takes its shift away (null); an element already
// so is left untouched.
function setShift(element, shift) {
  if (!shift) {
    if (element.hasAttribute("transform")) element.removeAttribute("transform");
    return;
  }
  const text = "translate(" + shift[0] + "," + shift[1] + ")";
  if (element.getAttribute("transform") !== text) element.setAttribute("transform", text);
}

// What fillModule draws of a module, without where it is: two modules with one shape key look
// alike, so a module that only moved is placed again, not drawn again.
function shapeKey(data) {
  const relative = (ports) => (ports || []).map((p) => [p.index, p.tag, p.type, p.x - data.x, p.y - data.y]);
  return JSON.stringify([data.name, data.class, data.width, data.height, relative(data.inputs), relative(data.outputs)]);
}

class EditorCanvas {
  constructor(svg) {
    this.svg = svg;
    this.scale = EDITOR_SCALE;
    this.origin = EDITOR_ORIGIN;
    this.modules = new Map();        // name -> {data, key, group, noFace}
    this.links = new Map();          // link key -> {link, group, line, hit}
    this.linksOf = new Map();        // module name -> Set of link keys that touch it
    this.offsets = new Map();        // module name -> [dx, dy] canvas units, while dragged
    this.selectedModules = new Set();
    this.selectedLinks = new Set();
    this.shownModules = new Set();   // the selection as last drawn
    this.shownLinks = new Set();
    this.linkLayer = svgElement("g", {id: "edit-links"});
    this.overlay = svgElement("g", {id: "edit-overlay"});
    this.toolLayer = svgElement("g", {id: "edit-tools"});
    svg.insertBefore(this.linkLayer, svg.firstChild);
    svg.appendChild(this.overlay);
    svg.appendChild(this.toolLayer);
    this.onSelectionChange = () => {};
  }

  // --- coordinates ---

  toDevice(x, y) {
    return [this.scale * x + this.origin[0], this.scale * y + this.origin[1]];
  }

  toCanvas(px, py) {
    return [(px - this.origin[0]) / this.scale, (py - this.origin[1]) / this.scale];
  }

  // The device point of a mouse event on the SVG.
  eventPoint(event) {
    const box = this.svg.getBoundingClientRect();
    return [event.clientX - box.left, event.clientY - box.top];
  }

  // The module's position now: the graph's, plus the drag under way.
  position(name) {
    const entry = this.modules.get(name);
    const offset = this.offsets.get(name) || [0, 0];
    return [entry.data.x + offset[0], entry.data.y + offset[1]];
  }

  // --- the graph ---

  // Brings the layer to `graph` (GET /api/graph), touching only modules and links that changed.
  applyGraph(graph) {
    if (graph.view && (graph.view.dx !== this.origin[0] || graph.view.dy !== this.origin[1] || graph.view.scale !== this.scale)) {
      this.origin = [graph.view.dx, graph.view.dy];
      this.scale = graph.view.scale;
      for (const entry of this.modules.values()) entry.drawnAt = null;  // drawn again below
    }
    const seen = new Set();
    const placed = new Set();
    for (const data of graph.modules || []) {
      seen.add(data.name);
      if (this.putModule(data)) placed.add(data.name);
    }
    for (const name of [...this.modules.keys()]) {
      if (!seen.has(name)) this.dropModule(name);
    }
    this.applyLinks(graph.links || [], placed);
    this.settle();
  }

  // Brings the layer from one revision to the next: `modules` described again, `removed` gone,
  // links made and unmade; nothing else is touched.
  patch(modules, removed, linksAdded, linksRemoved) {
    const placed = new Set();
    for (const data of modules) if (this.putModule(data)) placed.add(data.name);
    for (const name of removed) if (this.modules.has(name)) this.dropModule(name);
    for (const link of linksRemoved) this.removeLink(linkKey(link));
    const touched = new Set();
    for (const link of linksAdded) touched.add(this.addLink(link));
    for (const name of placed) for (const key of this.linksOf.get(name) || []) touched.add(key);
    for (const key of touched) this.placeLink(key);
    this.settle();
  }

  // The module described by `data` drawn (when new or its shape changed) and placed; true when
  // anything of it changed.
  putModule(data) {
    const key = shapeKey(data);
    const entry = this.modules.get(data.name);
    if (entry && entry.key === key && entry.drawnAt && entry.data.x === data.x && entry.data.y === data.y &&
        JSON.stringify(entry.data.properties) === JSON.stringify(data.properties)) {
      entry.data = data;
      return false;
    }
    if (entry) {
      const redraw = entry.key !== key;
      entry.data = data;
      entry.key = key;
      if (redraw) this.fillModule(entry);
    } else {
      const created = {data: data, key: key, group: svgElement("g", {class: "ed-module"})};
      created.group.dataset.name = data.name;
      this.overlay.appendChild(created.group);
      this.modules.set(data.name, created);
      this.fillModule(created);
    }
    this.placeModule(data.name);
    return true;
  }

  // After a change: the selection without what is gone, and the canvas's size.
  settle() {
    for (const key of [...this.selectedLinks]) if (!this.links.has(key)) this.selectedLinks.delete(key);
    for (const name of [...this.selectedModules]) if (!this.modules.has(name)) this.selectedModules.delete(name);
    this.showSelection();
    this.fitSize();
  }

  // Draws the module's group where the module is (its data's place).
  fillModule(entry) {
    const d = entry.data, s = this.scale, group = entry.group;
    const [ox, oy] = this.toDevice(d.x, d.y);
    entry.drawnAt = [d.x, d.y];
    group.textContent = "";
    const title = svgElement("title");
    title.textContent = d.name + " (" + d.class + ")";
    group.appendChild(title);
    group.appendChild(svgElement("rect", {class: "ed-face", x: ox, y: oy, width: s * d.width, height: s * d.height}));
    const label = svgElement("text", {class: "ed-name", x: ox + s * d.width / 2, y: oy + s * d.height + 12, "text-anchor": "middle"});
    label.textContent = d.name;
    group.appendChild(label);
    for (const [list, side] of [[d.inputs, "in"], [d.outputs, "out"]]) {
      for (const port of list || []) {
        const circle = svgElement("circle", {class: "ed-port ed-" + side, r: PORT_RADIUS,
          cx: ox + s * (port.x - d.x), cy: oy + s * (port.y - d.y)});
        circle.dataset.port = d.name + "." + port.index;
        const tip = svgElement("title");
        tip.textContent = (side === "in" ? "input " : "output ") + port.index + " \"" + port.tag + "\" (" + port.type + ")";
        circle.appendChild(tip);
        group.appendChild(circle);
      }
    }
    this.markFace(d.name);
  }

  dropModule(name) {
    const entry = this.modules.get(name);
    entry.group.remove();
    this.modules.delete(name);
    this.offsets.delete(name);
    // The live view draws a face for each module it knows; one that left the graph goes too.
    const face = typeof view !== "undefined" ? view.modules.get(name) : null;
    if (face) {
      for (const port of face.outputs || []) byId("label-" + name + "-" + port.port)?.remove();
      view.modules.delete(name);
    }
    byId("module-" + name)?.remove();
    byId("rate-" + name)?.remove();
  }

  // Puts a module's group, and the face the live view drew for it, where the module is now: a
  // group drawn elsewhere is drawn again; one being dragged is shifted by a transform.
  placeModule(name) {
    const entry = this.modules.get(name);
    const d = entry.data;
    if (!entry.drawnAt || entry.drawnAt[0] !== d.x || entry.drawnAt[1] !== d.y) this.fillModule(entry);
    const offset = this.offsets.get(name);
    setShift(entry.group, offset ? [this.scale * offset[0], this.scale * offset[1]] : null);
    this.alignFace(name);
  }

  // The face, labels and rate of `name` shifted from where the live view drew them to where the
  // module is now.
  alignFace(name) {
    const entry = this.modules.get(name);
    const face = typeof view !== "undefined" ? view.modules.get(name) : null;
    if (!entry || !face || !face.extent) return;
    if (face.orphan) this.hideFace(name, false);
    const [x, y] = this.position(name);
    const [px, py] = this.toDevice(x, y);
    const dx = px - face.extent[0], dy = py - face.extent[1];
    const shift = Math.abs(dx) < 0.01 && Math.abs(dy) < 0.01 ? null : [dx, dy];
    const parts = [byId("module-" + name), byId("rate-" + name)];
    for (const port of face.outputs || []) parts.push(byId("label-" + name + "-" + port.port));
    for (const part of parts) if (part) setShift(part, shift);
  }

  // A module the live view has not drawn (yet) shows its outline and name from this layer.
  markFace(name) {
    const entry = this.modules.get(name);
    if (!entry) return;
    const hasFace = typeof view !== "undefined" && view.modules.has(name);
    entry.group.classList.toggle("ed-noface", !hasFace);
  }

  // After a live view snapshot or face: every face put back on its module. A face of a module
  // this layer does not have is kept out of sight: one the page has already seen go (a face
  // drawn just before the module was removed, arriving after the page took it away) would
  // otherwise stay on the canvas as a ghost; one of a module another page has just added shows
  // as soon as the graph's change brings the module.
  facesRedrawn(names) {
    for (const name of names || this.modules.keys()) {
      if (!this.modules.has(name)) {
        this.hideFace(name, true);
        continue;
      }
      this.markFace(name);
      this.alignFace(name);
    }
    if (!names) this.fitSize();  // a snapshot sets the SVG's size; one face leaves it
  }

  // The live face of `name`, its labels and rate, out of sight (or back).
  hideFace(name, hidden) {
    const face = typeof view !== "undefined" ? view.modules.get(name) : null;
    if (face) face.orphan = hidden;  // its labels then need no room
    const parts = [byId("module-" + name), byId("rate-" + name)];
    for (const port of (face && face.outputs) || []) parts.push(byId("label-" + name + "-" + port.port));
    for (const part of parts) if (part) part.classList.toggle("ed-orphan", hidden);
  }

  // The links of a whole graph: new ones drawn, gone ones taken away, and placed again those that
  // are new or touch a module of `placed` (one that changed).
  applyLinks(links, placed) {
    const seen = new Set();
    const touched = new Set();
    for (const link of links) {
      const key = linkKey(link);
      seen.add(key);
      if (!this.links.has(key)) touched.add(this.addLink(link));
    }
    for (const key of [...this.links.keys()]) if (!seen.has(key)) this.removeLink(key);
    for (const name of placed) for (const key of this.linksOf.get(name) || []) touched.add(key);
    for (const key of touched) this.placeLink(key);
  }

  // Draws `link` (not yet placed) and answers its key; one drawn already is kept.
  addLink(link) {
    const key = linkKey(link);
    if (this.links.has(key)) return key;
    const group = svgElement("g", {class: "ed-link-group"});
    group.dataset.link = key;
    const line = svgElement("line", {class: "ed-link"});
    const hit = svgElement("line", {class: "ed-link-hit"});
    group.appendChild(line);
    group.appendChild(hit);
    this.linkLayer.appendChild(group);
    this.links.set(key, {link: link, group: group, line: line, hit: hit});
    for (const end of [link.from, link.to]) {
      const name = end.slice(0, end.lastIndexOf("."));
      if (!this.linksOf.has(name)) this.linksOf.set(name, new Set());
      this.linksOf.get(name).add(key);
    }
    return key;
  }

  removeLink(key) {
    const entry = this.links.get(key);
    if (!entry) return;
    entry.group.remove();
    this.links.delete(key);
    for (const end of [entry.link.from, entry.link.to]) this.linksOf.get(end.slice(0, end.lastIndexOf(".")))?.delete(key);
  }

  // The device point of "name.index" on the module's side `side` ("inputs" or "outputs").
  portPoint(end, side) {
    const dot = end.lastIndexOf(".");
    const name = end.slice(0, dot), index = Number(end.slice(dot + 1));
    const entry = this.modules.get(name);
    if (!entry) return null;
    const port = (entry.data[side] || []).find((p) => p.index === index);
    if (!port) return null;
    const offset = this.offsets.get(name) || [0, 0];
    return this.toDevice(port.x + offset[0], port.y + offset[1]);
  }

  placeLink(key) {
    const entry = this.links.get(key);
    const from = this.portPoint(entry.link.from, "outputs"), to = this.portPoint(entry.link.to, "inputs");
    if (!from || !to) {
      entry.group.style.display = "none";
      return;
    }
    entry.group.style.display = "";
    for (const line of [entry.line, entry.hit]) {
      line.setAttribute("x1", from[0]);
      line.setAttribute("y1", from[1]);
      line.setAttribute("x2", to[0]);
      line.setAttribute("y2", to[1]);
    }
  }

  // --- a drag: only the dragged modules and their links move ---

  // Brings the modules' faces and groups over the others, as a dragged thing is shown.
  raise(names) {
    for (const name of names) {
      const entry = this.modules.get(name);
      if (!entry) continue;
      this.overlay.appendChild(entry.group);
      const face = byId("module-" + name);
      if (face) face.parentNode.appendChild(face);
    }
  }

  setOffset(names, dx, dy) {
    const touched = new Set();
    for (const name of names) {
      this.offsets.set(name, [dx, dy]);
      this.placeModule(name);
      for (const key of this.linksOf.get(name) || []) touched.add(key);
    }
    for (const key of touched) this.placeLink(key);
  }

  // A drag or nudge ended: the modules take their new places now, before the server's graph
  // confirms them (a refused move comes back with the graph as it is).
  shiftModules(names, dx, dy) {
    for (const name of names) {
      const entry = this.modules.get(name);
      if (!entry) continue;
      // A copy: the graph as the server sent it stays as it is until the server's next answer.
      const d = structuredClone(entry.data);
      d.x += dx;
      d.y += dy;
      for (const port of [...(d.inputs || []), ...(d.outputs || [])]) {
        port.x += dx;
        port.y += dy;
      }
      entry.data = d;  // the same shape: the server's answer only confirms the place
    }
    this.clearOffsets();
    for (const name of names) if (this.modules.has(name)) this.placeModule(name);
    const touched = new Set();
    for (const name of names) for (const key of this.linksOf.get(name) || []) touched.add(key);
    for (const key of touched) this.placeLink(key);
  }

  clearOffsets() {
    const names = [...this.offsets.keys()];
    this.offsets.clear();
    const touched = new Set();
    for (const name of names) {
      if (!this.modules.has(name)) continue;
      this.placeModule(name);
      for (const key of this.linksOf.get(name) || []) touched.add(key);
    }
    for (const key of touched) this.placeLink(key);
  }

  // --- selection ---

  select(modules, links, add) {
    if (!add) {
      this.selectedModules.clear();
      this.selectedLinks.clear();
    }
    for (const name of modules || []) this.selectedModules.add(name);
    for (const key of links || []) this.selectedLinks.add(key);
    this.showSelection();
  }

  toggle(kind, id) {
    const set = kind === "module" ? this.selectedModules : this.selectedLinks;
    if (set.has(id)) set.delete(id);
    else set.add(id);
    this.showSelection();
  }

  // Marks what is selected; only the modules and links whose mark changes are touched.
  showSelection() {
    const mark = (shown, selected, entries) => {
      for (const id of [...shown]) {
        if (selected.has(id) && entries.has(id)) continue;
        shown.delete(id);
        entries.get(id)?.group.classList.remove("ed-selected");
      }
      for (const id of selected) {
        if (shown.has(id) || !entries.has(id)) continue;
        shown.add(id);
        entries.get(id).group.classList.add("ed-selected");
      }
    };
    mark(this.shownModules, this.selectedModules, this.modules);
    mark(this.shownLinks, this.selectedLinks, this.links);
    this.onSelectionChange();
  }

  // Modules whose face meets the device rectangle between two corners.
  modulesIn(a, b) {
    const left = Math.min(a[0], b[0]), right = Math.max(a[0], b[0]);
    const top = Math.min(a[1], b[1]), bottom = Math.max(a[1], b[1]);
    const found = [];
    for (const [name, entry] of this.modules) {
      const [x, y] = this.toDevice(...this.position(name));
      const w = this.scale * entry.data.width, h = this.scale * entry.data.height;
      if (x < right && x + w > left && y < bottom && y + h > top) found.push(name);
    }
    return found;
  }

  // --- marks drawn while a gesture lasts ---

  // Lights the ports of `side` ("ed-in" or "ed-out") that `accepting` holds, and dims the rest.
  highlightTargets(accepting, side) {
    for (const circle of this.overlay.querySelectorAll("circle." + (side || "ed-in"))) {
      circle.classList.toggle("ed-accepting", accepting.has(circle.dataset.port));
      circle.classList.toggle("ed-refusing", !accepting.has(circle.dataset.port));
    }
  }

  clearTargets() {
    for (const circle of this.overlay.querySelectorAll("circle.ed-accepting, circle.ed-refusing")) {
      circle.classList.remove("ed-accepting", "ed-refusing");
    }
  }

  // The SVG as large as the graph and some, so that empty canvas to drop on is always there.
  fitSize() {
    let width = 0, height = 0;
    for (const [name, entry] of this.modules) {
      const [x, y] = this.toDevice(...this.position(name));
      width = Math.max(width, x + this.scale * entry.data.width);
      height = Math.max(height, y + this.scale * (entry.data.height + 20));
    }
    width = Math.max(Math.ceil(width + 80), 760);
    height = Math.max(Math.ceil(height + 80), 520);
    if (Number(this.svg.getAttribute("width")) !== width) this.svg.setAttribute("width", width);
    if (Number(this.svg.getAttribute("height")) !== height) this.svg.setAttribute("height", height);
  }
}
