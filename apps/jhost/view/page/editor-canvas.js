// EditorCanvas: the editor's layer over the live canvas. For every module of the graph it keeps
// one group (a hit area the size of the face, its ports as circles, a title) placed by one
// transform, and one line per link between the ports' points. The modules' faces, value labels
// and rates stay those the live view draws; this layer only moves them with their module.
//
// Coordinates: the graph's positions are canvas units; the SVG shows device pixels,
// device = scale * canvas + origin, with the live view's scale and a fixed origin, so that every
// page shows a graph alike and nothing jumps as modules come and go. Each face the live view
// drew (at its own origin, or before a move reached it) is shifted onto its module by a
// transform of its own, with its labels and rate.
//
// Only what changed is redrawn: applyGraph compares each module and link with what it has, and a
// drag moves the dragged groups and re-draws the links that touch them, nothing else.
"use strict";

// The live view's scale (device pixels per canvas unit), and where canvas (0, 0) is shown.
const EDITOR_SCALE = 1.5;
const EDITOR_ORIGIN = [24, 24];
const PORT_RADIUS = 4.5;

function linkKey(link) { return link.from + " -> " + link.to; }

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
    const seen = new Set();
    for (const data of graph.modules || []) {
      seen.add(data.name);
      const key = JSON.stringify(data);
      const entry = this.modules.get(data.name);
      if (entry && entry.key === key) continue;
      if (entry) {
        entry.data = data;
        entry.key = key;
        this.fillModule(entry);
      } else {
        const created = {data: data, key: key, group: svgElement("g", {class: "ed-module"})};
        created.group.dataset.name = data.name;
        this.overlay.appendChild(created.group);
        this.modules.set(data.name, created);
        this.fillModule(created);
      }
      this.placeModule(data.name);
    }
    for (const name of [...this.modules.keys()]) {
      if (!seen.has(name)) this.dropModule(name);
    }
    this.applyLinks(graph.links || [], seen);
    for (const key of [...this.selectedLinks]) if (!this.links.has(key)) this.selectedLinks.delete(key);
    for (const name of [...this.selectedModules]) if (!this.modules.has(name)) this.selectedModules.delete(name);
    this.showSelection();
    this.fitSize();
  }

  fillModule(entry) {
    const d = entry.data, s = this.scale, group = entry.group;
    group.textContent = "";
    const title = svgElement("title");
    title.textContent = d.name + " (" + d.class + ")";
    group.appendChild(title);
    group.appendChild(svgElement("rect", {class: "ed-face", x: 0, y: 0, width: s * d.width, height: s * d.height}));
    const label = svgElement("text", {class: "ed-name", x: s * d.width / 2, y: s * d.height + 12, "text-anchor": "middle"});
    label.textContent = d.name;
    group.appendChild(label);
    for (const [list, side] of [[d.inputs, "in"], [d.outputs, "out"]]) {
      for (const port of list || []) {
        const circle = svgElement("circle", {class: "ed-port ed-" + side, r: PORT_RADIUS,
          cx: s * (port.x - d.x), cy: s * (port.y - d.y)});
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

  // Puts a module's group, and the face the live view drew for it, where the module is now.
  placeModule(name) {
    const entry = this.modules.get(name);
    const [x, y] = this.position(name);
    const [px, py] = this.toDevice(x, y);
    entry.group.setAttribute("transform", "translate(" + px + "," + py + ")");
    this.alignFace(name);
  }

  // The face, labels and rate of `name` shifted from where the live view drew them to where the
  // module is now.
  alignFace(name) {
    const entry = this.modules.get(name);
    const face = typeof view !== "undefined" ? view.modules.get(name) : null;
    if (!entry || !face || !face.extent) return;
    const [x, y] = this.position(name);
    const [px, py] = this.toDevice(x, y);
    const dx = px - face.extent[0], dy = py - face.extent[1];
    const shift = Math.abs(dx) < 0.01 && Math.abs(dy) < 0.01 ? null : "translate(" + dx + "," + dy + ")";
    const parts = [byId("module-" + name), byId("rate-" + name)];
    for (const port of face.outputs || []) parts.push(byId("label-" + name + "-" + port.port));
    for (const part of parts) {
      if (!part) continue;
      if (shift) part.setAttribute("transform", shift);
      else part.removeAttribute("transform");
    }
  }

  // A module the live view has not drawn (yet) shows its outline and name from this layer.
  markFace(name) {
    const entry = this.modules.get(name);
    if (!entry) return;
    const hasFace = typeof view !== "undefined" && view.modules.has(name);
    entry.group.classList.toggle("ed-noface", !hasFace);
  }

  // After a live view snapshot or face: every face put back on its module.
  facesRedrawn(names) {
    for (const name of names || this.modules.keys()) {
      this.markFace(name);
      this.alignFace(name);
    }
    if (!names) this.fitSize();  // a snapshot sets the SVG's size; one face leaves it
  }

  applyLinks(links, moduleNames) {
    const seen = new Set();
    for (const link of links) {
      const key = linkKey(link);
      seen.add(key);
      if (!this.links.has(key)) {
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
      }
    }
    for (const [key, entry] of [...this.links]) {
      if (seen.has(key)) continue;
      entry.group.remove();
      this.links.delete(key);
      for (const end of [entry.link.from, entry.link.to]) this.linksOf.get(end.slice(0, end.lastIndexOf(".")))?.delete(key);
    }
    for (const key of seen) this.placeLink(key);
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
      entry.data = d;
      entry.key = null;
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

  showSelection() {
    for (const [name, entry] of this.modules) entry.group.classList.toggle("ed-selected", this.selectedModules.has(name));
    for (const [key, entry] of this.links) entry.group.classList.toggle("ed-selected", this.selectedLinks.has(key));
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

  highlightTargets(accepting) {
    for (const circle of this.overlay.querySelectorAll("circle.ed-in")) {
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
