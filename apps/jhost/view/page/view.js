// The live page: takes the events of /events and keeps the canvas, the labels, the rates and
// the trackers' plots current. Everything it shows comes from the stream.
"use strict";

const QUANTITIES = ["x", "y", "z", "azimuth", "elevation", "roll"];
const SENSOR_COLORS = ["#c62828", "#1565c0", "#2e7d32", "#ef6c00"];
const QUANTITY_SHADES = {x: 0, y: 1, z: 2, azimuth: 0, elevation: 1, roll: 2};

const view = {
  modules: new Map(),   // name -> {outputs: [...], extent: [x, y, w, h]}
  plots: new Map(),     // module name -> {ports: Map(port -> {sensor, quantity}), samples: Map(key -> [[t, v]]), charts}
  seconds: 10,
  latest: 0,            // the newest time seen, in the run's seconds
  redrawPending: false,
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
  const place = labelPlace(port);
  text.setAttribute("x", place.x);
  text.setAttribute("y", place.y);
  text.setAttribute("text-anchor", place.anchor);
  return text;
}

function applyFace(face) {
  moduleGroup(face.name).innerHTML = face.svg;
  view.modules.set(face.name, face);
  for (const port of face.outputs) {
    const text = labelOf(face.name, port);
    if (port.label !== undefined) text.textContent = port.label;
    text.setAttribute("data-tag", port.tag);
  }
  let rate = byId("rate-" + face.name);
  if (!rate) {
    rate = svgElement("text", {id: "rate-" + face.name, class: "rate"});
    byId("rates").appendChild(rate);
  }
  rate.setAttribute("x", face.extent[0]);
  rate.setAttribute("y", face.extent[1] - 3);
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
  byId("plots").appendChild(panel);
  view.plots.set(plot.module, entry);
}

function shade(sensor, quantity) {
  const base = SENSOR_COLORS[(sensor - 1) % SENSOR_COLORS.length];
  const alpha = ["ff", "b0", "70"][QUANTITY_SHADES[quantity]];
  return base + alpha;
}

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
          series.push({name: sensor + "-" + q, color: shade(sensor, q), points: entry.samples.get(seriesKey(sensor, q)) || []});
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
      paths.push({name: String(sensor), color: SENSOR_COLORS[(sensor - 1) % SENSOR_COLORS.length], points: points});
    }
    entry.top.draw(paths, {});
  }
}

function scheduleRedraw() {
  if (view.redrawPending) return;
  view.redrawPending = true;
  setTimeout(redrawPlots, 100);
}

function applySnapshot(snapshot) {
  const canvas = byId("canvas");
  canvas.setAttribute("width", snapshot.width);
  canvas.setAttribute("height", snapshot.height);
  for (const id of ["modules", "labels", "rates"]) byId(id).innerHTML = "";
  byId("plots").innerHTML = "";
  view.modules.clear();
  view.plots.clear();
  view.seconds = snapshot.seconds;
  view.latest = snapshot.t;
  byId("links").innerHTML = snapshot.links;
  for (const face of snapshot.modules) applyFace(face);
  for (const plot of snapshot.plots) buildPlot(plot);
  byId("run-state").textContent = snapshot.state;
  scheduleRedraw();
}

function applyValues(event) {
  for (const value of event.values) {
    const text = byId("label-" + value.m + "-" + value.p);
    if (text) text.textContent = value.label;
    view.latest = Math.max(view.latest, value.t);
    const entry = view.plots.get(value.m);
    if (!entry || value.v === undefined) continue;
    const series = entry.ports.get(value.p);
    if (!series) continue;
    entry.samples.get(seriesKey(series.sensor, series.quantity)).push([value.t, value.v / 100]);
  }
  if (view.plots.size) scheduleRedraw();
}

function applyRates(event) {
  view.latest = Math.max(view.latest, event.t);
  byId("run-time").textContent = event.t.toFixed(1);
  byId("run-state").textContent = event.state;
  for (const [name, [valuesIn, valuesOut]] of Object.entries(event.modules)) {
    const rate = byId("rate-" + name);
    if (rate) rate.textContent = "in " + valuesIn.toFixed(1) + "/s, out " + valuesOut.toFixed(1) + "/s";
  }
}

const stream = new EventSource("events");
stream.addEventListener("snapshot", (e) => applySnapshot(JSON.parse(e.data)));
stream.addEventListener("face", (e) => applyFace(JSON.parse(e.data)));
stream.addEventListener("links", (e) => { byId("links").innerHTML = JSON.parse(e.data).svg; });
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
stream.onerror = () => { byId("stream").textContent = "(stream lost, reconnecting)"; byId("stream").className = "down"; };
