// A small line plot in SVG, drawn by the page itself: no library, nothing fetched.
//   const plot = new LinePlot(parentElement, {width, height, title, idPrefix});
//   plot.draw(series, {xFrom, xTo});   series: [{name, color, dash, points: [[x, y], ...]}]
//   plot.legend(entries);              entries: [{label, color, dash}], one per line, under the plot
// Each series becomes one <polyline id="<idPrefix><name>">; the axes' ranges follow the data
// (the x range is given, the y range spans every point shown), with the ends written at the
// corners.
"use strict";

const SVG_NS = "http://www.w3.org/2000/svg";

function svgElement(name, attributes) {
  const element = document.createElementNS(SVG_NS, name);
  for (const [key, value] of Object.entries(attributes || {})) element.setAttribute(key, value);
  return element;
}

class LinePlot {
  constructor(parent, options) {
    this.width = options.width || 320;
    this.height = options.height || 120;
    this.margin = 28;
    this.idPrefix = options.idPrefix || "";
    this.equalAxes = !!options.equalAxes;
    this.svg = svgElement("svg", {class: "plot", width: this.width, height: this.height});
    this.svg.appendChild(svgElement("rect", {x: this.margin, y: 4, width: this.width - this.margin - 4,
      height: this.height - this.margin, fill: "#fafafa", stroke: "#ccc"}));
    const title = svgElement("text", {x: this.margin + 4, y: 14});
    title.textContent = options.title || "";
    this.svg.appendChild(title);
    this.corners = [0, 1, 2, 3].map(() => this.svg.appendChild(svgElement("text")));
    this.lines = new Map();
    parent.appendChild(this.svg);
    this.legendBox = document.createElement("div");
    this.legendBox.className = "legend";
    parent.appendChild(this.legendBox);
  }

  legend(entries) {
    this.legendBox.innerHTML = "";
    for (const entry of entries) {
      const item = document.createElement("span");
      item.className = "entry";
      const sample = svgElement("svg", {width: 22, height: 8});
      sample.appendChild(svgElement("line", {x1: 1, y1: 4, x2: 21, y2: 4, stroke: entry.color, "stroke-width": 1.6,
        "stroke-dasharray": entry.dash || "none"}));
      item.appendChild(sample);
      item.appendChild(document.createTextNode(entry.label));
      this.legendBox.appendChild(item);
    }
  }

  line(name, color, dash) {
    if (!this.lines.has(name)) {
      const polyline = svgElement("polyline", {id: this.idPrefix + name, fill: "none", stroke: color,
        "stroke-width": 1.2, "stroke-dasharray": dash || "none"});
      this.svg.appendChild(polyline);
      this.lines.set(name, polyline);
    }
    return this.lines.get(name);
  }

  draw(series, range) {
    let xFrom = range && range.xFrom, xTo = range && range.xTo;
    let yFrom = Infinity, yTo = -Infinity;
    for (const s of series) {
      for (const [x, y] of s.points) {
        if (range && range.xFrom === undefined) { xFrom = Math.min(xFrom ?? x, x); xTo = Math.max(xTo ?? x, x); }
        yFrom = Math.min(yFrom, y);
        yTo = Math.max(yTo, y);
      }
    }
    if (xFrom === undefined || !isFinite(yFrom)) { xFrom = 0; xTo = 1; yFrom = 0; yTo = 1; }
    if (xTo - xFrom < 1e-9) xTo = xFrom + 1;
    if (yTo - yFrom < 1e-9) { yFrom -= 1; yTo += 1; }
    const left = this.margin, right = this.width - 4, top = 4, bottom = this.height - this.margin + 4;
    let sx = (right - left) / (xTo - xFrom), sy = (bottom - top) / (yTo - yFrom);
    if (this.equalAxes) sx = sy = Math.min(sx, sy);
    for (const s of series) {
      const points = s.points.map(([x, y]) =>
        (left + (x - xFrom) * sx).toFixed(1) + "," + (bottom - (y - yFrom) * sy).toFixed(1));
      this.line(s.name, s.color, s.dash).setAttribute("points", points.join(" "));
    }
    const texts = [[left, bottom + 10, xFrom], [right - 30, bottom + 10, xTo], [2, bottom, yFrom], [2, top + 8, yTo]];
    texts.forEach(([x, y, value], i) => {
      this.corners[i].setAttribute("x", x);
      this.corners[i].setAttribute("y", y);
      this.corners[i].textContent = Math.abs(value) >= 100 ? value.toFixed(0) : value.toFixed(1);
    });
  }
}
