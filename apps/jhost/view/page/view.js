// The live page: takes the events of /events and keeps the canvas, the labels, the rates and
// the trackers' plots current. Everything it shows comes from the stream.
"use strict";

const QUANTITIES = ["x", "y", "z", "azimuth", "elevation", "roll"];
const SENSOR_COLORS = ["#c62828", "#1565c0", "#2e7d32", "#ef6c00"];
// A sensor is told by its colour, a quantity by its line: solid, dashed, dotted.
const QUANTITY_DASHES = {x: "", y: "5 2", z: "1.5 2", azimuth: "", elevation: "5 2", roll: "1.5 2"};
// Stacked value labels are this far apart, in canvas pixels.
const LABEL_LINE = 11;
// A module with more labelled outputs than this shows its values only while pointed at.
const MOST_LABELS_BESIDE = 8;
// The fonts of the value labels, their summary and the rates, as the page's style sets them:
// boxes are measured from these, never read back from the laid-out canvas.
const LABEL_FONT = '9px "DejaVu Sans", sans-serif';
const SUMMARY_FONT = 'italic 9px "DejaVu Sans", sans-serif';
const RATE_FONT = '8px "DejaVu Sans", sans-serif';

const view = {
  modules: new Map(),   // name -> {outputs: [...], extent: [x, y, w, h]}
  plots: new Map(),     // module name -> {ports: Map(port -> {sensor, quantity}), samples: Map(key -> [[t, v]]), charts}
  seconds: 10,
  latest: 0,            // the newest time seen, in the run's seconds
  redrawPending: false,
  layoutPending: false,
  ended: false,
  hovered: null,        // the module whose values panel is shown
};

function byId(id) { return document.getElementById(id); }

function labelPlace(port) {
  switch (port.face) {
    case 0: return {x: port.x - 3, y: port.y + 3, anchor: "end"};
    case 1: return {x: port.x, y: port.y - 3, anchor: "middle"};
    case 3: return {x: port.x, y: port.y + 10, anchor: "middle"};
    default: return {x: port.x + 3, y: port.y + 3, anchor: "start"};
  }
}

function moduleGroup(name) {
  let group = byId("module-" + name);
  if (!group) {
    group = svgElement("g", {id: "module-" + name, class: "module"});
    byId("modules").appendChild(group);
  }
  return group;
}

function labelOf(name, port) {
  const id = "label-" + name + "-" + port.port;
  let text = byId(id);
  if (!text) {
    text = svgElement("text", {id: id, class: "label"});
    byId("labels").appendChild(text);
  }
  return text;
}

// Invisible marks over a module's port points that name the port when pointed at.
function portMarks(face) {
  let group = byId("ports-" + face.name);
  if (!group) {
    group = svgElement("g", {id: "ports-" + face.name});
    byId("ports").appendChild(group);
  }
  group.innerHTML = "";
  const mark = (port, side) => {
    const circle = svgElement("circle", {cx: port.x, cy: port.y, r: 4, class: "port-hit",
      "data-port": side + "-" + port.port});
    const title = svgElement("title");
    title.textContent = face.name + " " + side + " " + port.port + " \"" + port.tag + "\": " + port.type;
    circle.appendChild(title);
    group.appendChild(circle);
  };
  for (const port of face.inputs || []) mark(port, "input");
  for (const port of face.outputs) mark(port, "output");
}

function applyFace(face) {
  const group = moduleGroup(face.name);
  group.innerHTML = face.svg;
  group.onmouseenter = () => showValues(face.name);
  group.onmouseleave = () => hideValues(face.name);
  view.modules.set(face.name, face);
  for (const port of face.outputs) {
    const text = labelOf(face.name, port);
    if (port.label !== undefined) text.textContent = port.label;
    text.setAttribute("data-tag", port.tag);
  }
  // The editor names each port with its own marks.
  if (!document.body.classList.contains("editing")) portMarks(face);
  scheduleLayout();
  let rate = byId("rate-" + face.name);
  if (!rate) {
    rate = svgElement("text", {id: "rate-" + face.name, class: "rate"});
    byId("rates").appendChild(rate);
  }
  rate.setAttribute("x", face.extent[0]);
  rate.setAttribute("y", face.extent[1] - 3);
}

function boxesMeet(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The box a text of `font` takes with its anchor at (x, y), measured on a canvas of its own: a
// measurement there costs no layout of the page, where getBBox after a change of the canvas
// makes the browser lay it all out again, once per call.
const textMeasure = {context: null, widths: new Map(), heights: new Map()};
function textBox(text, x, y, anchor, font) {
  if (!textMeasure.context) textMeasure.context = document.createElement("canvas").getContext("2d");
  const key = font + "\u0000" + text;
  let width = textMeasure.widths.get(key);
  if (width === undefined) {
    const context = textMeasure.context;
    context.font = font;
    const metrics = context.measureText(text);
    width = metrics.width;
    if (textMeasure.widths.size > 20000) textMeasure.widths.clear();
    textMeasure.widths.set(key, width);
    if (!textMeasure.heights.has(font)) {
      textMeasure.heights.set(font, [metrics.fontBoundingBoxAscent || 0, metrics.fontBoundingBoxDescent || 0]);
    }
  }
  const [ascent, descent] = textMeasure.heights.get(font);
  const left = anchor === "end" ? x - width : anchor === "middle" ? x - width / 2 : x;
  return {x: left, y: y - ascent, width: width, height: ascent + descent};
}

// Boxes by the cells of a grid they cover, so that asking whether a box meets one placed costs
// the few boxes nearby, not every box of the canvas.
class BoxGrid {
  constructor(cell) {
    this.cell = cell || 64;
    this.cells = new Map();
  }
  keys(box) {
    const keys = [];
    const c = this.cell;
    for (let i = Math.floor(box.x / c); i <= Math.floor((box.x + box.width) / c); ++i) {
      for (let j = Math.floor(box.y / c); j <= Math.floor((box.y + box.height) / c); ++j) keys.push(i + "," + j);
    }
    return keys;
  }
  add(box) {
    for (const key of this.keys(box)) {
      if (!this.cells.has(key)) this.cells.set(key, []);
      this.cells.get(key).push(box);
    }
  }
  meets(box) {
    return this.keys(box).some((key) => (this.cells.get(key) || []).some((other) => boxesMeet(box, other)));
  }
}

// Attribute writes that leave an unchanged value alone, so the browser has nothing to redo.
function setAttributes(element, attributes) {
  for (const [name, value] of Object.entries(attributes)) {
    const text = String(value);
    if (element.getAttribute(name) !== text) element.setAttribute(name, text);
  }
}
function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

function scheduleLayout() {
  if (view.layoutPending) return;
  view.layoutPending = true;
  requestAnimationFrame(layoutLabels);
}

// Places every value label beside its port so that no two meet and none covers a face: the
// labels of one edge are stacked in port order, with a leader line to a label moved off its
// port; a module with many values shows a summary instead, and its values while pointed at; a
// label that would still meet another is left to that panel too. It only writes: every box is
// measured (textBox), and only what moved is written again.
function layoutLabels() {
  view.layoutPending = false;
  const placed = new BoxGrid();
  const shown = [...view.modules.values()].filter((face) => !face.orphan);  // the editor hides an orphan
  for (const face of shown) {
    const [x, y, w, h] = face.extent;
    placed.add({x: x, y: y, width: w, height: h});
    const rate = byId("rate-" + face.name);
    if (rate && rate.textContent) placed.add(textBox(rate.textContent, x, y - 3, "start", RATE_FONT));
  }
  const leaders = [];
  for (const face of shown) {
    const items = [];
    for (const port of face.outputs) {
      const text = byId("label-" + face.name + "-" + port.port);
      if (!text) continue;
      if (text.textContent) items.push({port: port, text: text});
      else text.classList.add("tucked");
    }
    let summary = byId("summary-" + face.name);
    if (items.length > MOST_LABELS_BESIDE) {
      for (const {text} of items) text.classList.add("tucked");
      if (!summary) {
        summary = svgElement("text", {id: "summary-" + face.name, class: "label summary"});
        byId("labels").appendChild(summary);
      }
      const words = items.length + " values: point at it";
      const sx = face.extent[0] + face.extent[2] + 4, sy = face.extent[1] + face.extent[3] / 2 + 3;
      setText(summary, words);
      setAttributes(summary, {x: sx, y: sy, "text-anchor": "start"});
      placed.add(textBox(words, sx, sy, "start", SUMMARY_FONT));
      continue;
    }
    if (summary) summary.remove();
    const stacks = new Map();  // edge -> the lowest (or rightmost) label end so far
    const vertical = (edge) => edge === 0 || edge === 2;
    items.sort((a, b) => a.port.face - b.port.face || (vertical(a.port.face) ? a.port.y - b.port.y : a.port.x - b.port.x));
    for (const {port, text} of items) {
      const place = labelPlace(port);
      let lx = place.x, ly = place.y;
      const last = stacks.get(port.face);
      if (last !== undefined && vertical(port.face) && ly < last + LABEL_LINE) ly = last + LABEL_LINE;
      const moved = Math.abs(ly - place.y) > 1;
      if (moved) lx += port.face === 0 ? -8 : 8;
      const box = textBox(text.textContent, lx, ly, place.anchor, LABEL_FONT);
      if (placed.meets(box)) {
        text.classList.add("tucked");
        continue;
      }
      setAttributes(text, {x: lx, y: ly, "text-anchor": place.anchor});
      text.classList.remove("tucked");
      placed.add(box);
      stacks.set(port.face, ly);
      if (moved) leaders.push([port.x, port.y, lx + (port.face === 0 ? 1 : -1), ly - 3]);
    }
  }
  const drawn = byId("leaders");
  const key = JSON.stringify(leaders);
  if (drawn.dataset.lines === key) return;
  drawn.dataset.lines = key;
  drawn.textContent = "";
  for (const [x1, y1, x2, y2] of leaders) drawn.appendChild(svgElement("line", {x1: x1, y1: y1, x2: x2, y2: y2, class: "leader"}));
}

// A panel beside a module with every value of its outputs, while it is pointed at.
function showValues(name) {
  hideValues(view.hovered);
  const face = view.modules.get(name);
  if (!face) return;
  const rows = [];
  for (const port of face.outputs) {
    const text = byId("label-" + name + "-" + port.port);
    if (text && text.textContent) rows.push(port.tag + ": " + text.textContent);
  }
  if (!rows.length) return;
  view.hovered = name;
  const panel = svgElement("g", {id: "values-" + name, class: "value-panel"});
  const x = face.extent[0] + face.extent[2] + 10, y = face.extent[1];
  const background = svgElement("rect", {x: x, y: y, width: 10, height: rows.length * 12 + 6});
  panel.appendChild(background);
  rows.forEach((row, i) => {
    const text = svgElement("text", {x: x + 5, y: y + 14 + i * 12});
    text.textContent = row;
    panel.appendChild(text);
  });
  byId("panels").appendChild(panel);
  background.setAttribute("width", panel.getBBox().width + 10);
}

function hideValues(name) {
  if (!name) return;
  const panel = byId("values-" + name);
  if (panel) panel.remove();
  if (view.hovered === name) view.hovered = null;
}

function seriesKey(sensor, quantity) { return sensor + "-" + quantity; }

function buildPlot(plot) {
  const panel = document.createElement("div");
  panel.className = "tracker";
  panel.id = "plots-" + plot.module;
  const title = document.createElement("h2");
  title.textContent = plot.module + ": the last " + view.seconds + " s";
  panel.appendChild(title);
  const entry = {ports: new Map(), samples: new Map(), sensors: new Set()};
  const prefix = "plot-" + plot.module + "-";
  entry.position = new LinePlot(panel, {title: "x, y, z", idPrefix: prefix});
  entry.angles = new LinePlot(panel, {title: "azimuth, elevation, roll", idPrefix: prefix});
  entry.top = new LinePlot(panel, {title: "top view: y against x", idPrefix: "top-" + plot.module + "-",
    height: 200, width: 200, equalAxes: true});
  for (const s of plot.series) {
    entry.ports.set(s.port, {sensor: s.sensor, quantity: s.quantity});
    entry.sensors.add(s.sensor);
    entry.samples.set(seriesKey(s.sensor, s.quantity), s.samples.map(([t, v]) => [t, v / 100]));
  }
  const legend = (quantities) => {
    const entries = [];
    for (const sensor of entry.sensors) {
      for (const q of quantities) entries.push({label: "sensor " + sensor + " " + q, color: sensorColor(sensor), dash: QUANTITY_DASHES[q]});
    }
    return entries;
  };
  entry.position.legend(legend(["x", "y", "z"]));
  entry.angles.legend(legend(["azimuth", "elevation", "roll"]));
  entry.top.legend([...entry.sensors].map((sensor) => ({label: "sensor " + sensor, color: sensorColor(sensor)})));
  byId("plots").appendChild(panel);
  view.plots.set(plot.module, entry);
}

function sensorColor(sensor) { return SENSOR_COLORS[(sensor - 1) % SENSOR_COLORS.length]; }

function redrawPlots() {
  view.redrawPending = false;
  const xTo = view.latest, xFrom = xTo - view.seconds;
  for (const entry of view.plots.values()) {
    for (const samples of entry.samples.values()) {
      while (samples.length && samples[0][0] < xFrom) samples.shift();
    }
    const lines = (quantities) => {
      const series = [];
      for (const sensor of entry.sensors) {
        for (const q of quantities) {
          series.push({name: sensor + "-" + q, color: sensorColor(sensor), dash: QUANTITY_DASHES[q],
            points: entry.samples.get(seriesKey(sensor, q)) || []});
        }
      }
      return series;
    };
    entry.position.draw(lines(["x", "y", "z"]), {xFrom: xFrom, xTo: xTo});
    entry.angles.draw(lines(["azimuth", "elevation", "roll"]), {xFrom: xFrom, xTo: xTo});
    // The top view pairs each x with the y announced right after it (the module announces a
    // sensor's six values together).
    const paths = [];
    for (const sensor of entry.sensors) {
      const xs = entry.samples.get(seriesKey(sensor, "x")) || [];
      const ys = entry.samples.get(seriesKey(sensor, "y")) || [];
      const n = Math.min(xs.length, ys.length);
      const points = [];
      for (let i = 0; i < n; ++i) points.push([xs[xs.length - n + i][1], ys[ys.length - n + i][1]]);
      paths.push({name: String(sensor), color: sensorColor(sensor), points: points});
    }
    entry.top.draw(paths, {});
  }
}

function scheduleRedraw() {
  if (view.redrawPending) return;
  view.redrawPending = true;
  setTimeout(redrawPlots, 100);
}

// The links as the server drew them. The editor draws its own (they follow a drag), so on its
// page this picture is kept, not shown: parsing it for every edit would cost more than the edit.
function showLinks(svg) {
  view.links = svg;
  if (document.body.classList.contains("editing")) return;
  byId("links").innerHTML = svg;
}

function applySnapshot(snapshot) {
  const canvas = byId("canvas");
  canvas.setAttribute("width", snapshot.width);
  canvas.setAttribute("height", snapshot.height);
  view.size = [snapshot.width, snapshot.height];
  fitCanvas();
  for (const id of ["modules", "labels", "rates", "leaders", "ports", "panels"]) byId(id).innerHTML = "";
  byId("plots").innerHTML = "";
  view.modules.clear();
  view.plots.clear();
  view.seconds = snapshot.seconds;
  view.latest = snapshot.t;
  showLinks(snapshot.links);
  for (const face of snapshot.modules) applyFace(face);
  for (const plot of snapshot.plots) buildPlot(plot);
  showState(snapshot.state);
  scheduleRedraw();
}

// The live page's canvas shrinks to leave the plots their room (never larger than drawn); the
// editor's keeps one pixel a pixel, as its gestures measure them.
function fitCanvas() {
  const canvas = byId("canvas"), box = byId("canvas-box");
  if (document.body.classList.contains("editing") || !view.size) {
    canvas.removeAttribute("viewBox");
    box.style.maxWidth = "";
    return;
  }
  canvas.setAttribute("viewBox", "0 0 " + view.size[0] + " " + view.size[1]);
  box.style.maxWidth = view.size[0] + 2 + "px";
}
new MutationObserver(fitCanvas).observe(document.body, {attributes: true, attributeFilter: ["class"]});

// The run's state in the header; once it has ended the page keeps its last picture and stops
// asking for a stream that will not come back.
function showState(state) {
  const shown = byId("run-state");
  shown.textContent = state;
  shown.className = state === "ended" ? "ended" : "";
  if (state !== "ended" || view.ended) return;
  view.ended = true;
  stream.close();
  byId("stream").textContent = "(the run is over: this is how it ended)";
  byId("stream").className = "";
}

function applyValues(event) {
  for (const value of event.values) {
    const text = byId("label-" + value.m + "-" + value.p);
    if (text) {
      if (!text.textContent) scheduleLayout();
      setText(text, value.label);
    }
    view.latest = Math.max(view.latest, value.t);
    const entry = view.plots.get(value.m);
    if (!entry || value.v === undefined) continue;
    const series = entry.ports.get(value.p);
    if (!series) continue;
    entry.samples.get(seriesKey(series.sensor, series.quantity)).push([value.t, value.v / 100]);
  }
  if (view.plots.size) scheduleRedraw();
  if (view.hovered) showValues(view.hovered);
}

function applyRates(event) {
  view.latest = Math.max(view.latest, event.t);
  byId("run-time").textContent = event.t.toFixed(1);
  showState(event.state);
  for (const [name, [valuesIn, valuesOut]] of Object.entries(event.modules)) {
    const rate = byId("rate-" + name);
    if (rate) setText(rate, "in " + valuesIn.toFixed(1) + "/s, out " + valuesOut.toFixed(1) + "/s");
  }
}

const stream = new EventSource("events");
stream.addEventListener("snapshot", (e) => applySnapshot(JSON.parse(e.data)));
stream.addEventListener("face", (e) => applyFace(JSON.parse(e.data)));
stream.addEventListener("links", (e) => showLinks(JSON.parse(e.data).svg));
// An edit took a module off the canvas (removed, or renamed: its new name comes as a face).
stream.addEventListener("removed", (e) => {
  const name = JSON.parse(e.data).name;
  for (const element of [byId("module-" + name), byId("rate-" + name)]) if (element) element.remove();
  const prefix = "label-" + name + "-";
  for (const label of document.querySelectorAll("#labels text")) {
    if (label.id.startsWith(prefix) && /^\d+$/.test(label.id.slice(prefix.length))) label.remove();
  }
  view.modules.delete(name);
});
stream.addEventListener("values", (e) => applyValues(JSON.parse(e.data)));
stream.addEventListener("rates", (e) => applyRates(JSON.parse(e.data)));
stream.onopen = () => { byId("stream").textContent = ""; byId("stream").className = ""; };
stream.onerror = () => {
  if (view.ended) return;
  byId("stream").textContent = "(stream lost, reconnecting)";
  byId("stream").className = "down";
};
