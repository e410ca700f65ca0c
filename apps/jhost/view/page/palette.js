// The palette: every registered class with its one-line description, filtered as you type; a
// class dragged from it onto the canvas is placed where it is dropped. And the quick-place box:
// double-click on empty canvas, type a class name, pick one of the closest names.
"use strict";

// How far a name is from what was typed: a prefix of the short name (JTimerObj: "timer") first,
// then a part of the name or description, then by edit distance.
function shortClassName(name) {
  return name.replace(/^J(?=[A-Z])/, "").replace(/Obj$/, "").toLowerCase();
}

function editDistance(a, b) {
  let previous = Array.from({length: b.length + 1}, (_, i) => i);
  for (let i = 1; i <= a.length; ++i) {
    const row = [i];
    for (let j = 1; j <= b.length; ++j) {
      row[j] = Math.min(previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    previous = row;
  }
  return previous[b.length];
}

function closestClasses(classes, typed, count) {
  const text = typed.trim().toLowerCase();
  const scored = classes.map((c) => {
    const short = shortClassName(c.name), full = c.name.toLowerCase();
    let score;
    if (!text || short.startsWith(text) || full.startsWith(text)) score = 0;
    else if (full.includes(text)) score = 1;
    else if ((c.description || "").toLowerCase().includes(text)) score = 2;
    else score = 3 + Math.min(editDistance(text, short), editDistance(text, full));
    return {c: c, score: score};
  });
  scored.sort((a, b) => a.score - b.score || a.c.name.localeCompare(b.c.name));
  return scored.slice(0, count).map((s) => s.c);
}

class Palette {
  // onPlace(className, devicePoint) places a class dropped at a point of the canvas.
  constructor(parent, canvas, onPlace) {
    this.canvas = canvas;
    this.onPlace = onPlace;
    this.root = document.createElement("div");
    this.root.id = "palette";
    this.root.innerHTML = "<h2>Modules</h2>";
    this.filter = document.createElement("input");
    this.filter.id = "palette-filter";
    this.filter.placeholder = "filter";
    this.filter.autocomplete = "off";
    this.list = document.createElement("div");
    this.list.id = "palette-list";
    this.hint = document.createElement("p");
    this.hint.className = "hint";
    this.hint.textContent = "Drag a module onto the canvas, or double-click the canvas and type its name.";
    this.root.append(this.filter, this.list, this.hint);
    parent.prepend(this.root);
    this.filter.addEventListener("input", () => this.show());
    this.classes = [];
    this.drag = null;
    window.addEventListener("mousemove", (e) => this.dragMove(e));
    window.addEventListener("mouseup", (e) => this.dragEnd(e));
  }

  setClasses(classes) {
    this.classes = classes;
    this.list.textContent = "";
    for (const c of classes) {
      const item = document.createElement("div");
      item.className = "palette-item";
      item.dataset.class = c.name;
      const name = document.createElement("b");
      name.textContent = c.name;
      const description = document.createElement("span");
      description.textContent = c.description || "";
      item.append(name, description);
      item.addEventListener("mousedown", (e) => this.dragStart(e, c.name));
      this.list.appendChild(item);
    }
    this.show();
  }

  show() {
    const text = this.filter.value.trim().toLowerCase();
    for (const item of this.list.children) {
      const matches = !text || item.textContent.toLowerCase().includes(text) ||
        shortClassName(item.dataset.class).startsWith(text);
      item.style.display = matches ? "" : "none";
    }
  }

  dragStart(event, className) {
    if (event.button !== 0) return;
    event.preventDefault();
    const ghost = document.createElement("div");
    ghost.className = "palette-ghost";
    ghost.textContent = className;
    document.body.appendChild(ghost);
    this.drag = {className: className, ghost: ghost};
    this.dragMove(event);
  }

  dragMove(event) {
    if (!this.drag) return;
    this.drag.ghost.style.left = event.clientX + 6 + "px";
    this.drag.ghost.style.top = event.clientY + 6 + "px";
  }

  dragEnd(event) {
    if (!this.drag) return;
    const drag = this.drag;
    this.drag = null;
    drag.ghost.remove();
    const box = this.canvas.svg.getBoundingClientRect();
    const inside = event.clientX >= box.left && event.clientX < box.right &&
      event.clientY >= box.top && event.clientY < box.bottom;
    if (inside) this.onPlace(drag.className, this.canvas.eventPoint(event));
  }
}

// The box a double-click on empty canvas opens: type, the closest names show under it, Enter (or
// a click) places the first or the one picked with the arrow keys, Escape closes it.
class QuickPlace {
  constructor(classes, onPlace) {
    this.classes = classes;
    this.onPlace = onPlace;
    this.root = null;
  }

  open(clientX, clientY, devicePoint) {
    this.close();
    const root = document.createElement("div");
    root.id = "quick-place";
    root.style.left = clientX + "px";
    root.style.top = clientY + "px";
    const input = document.createElement("input");
    input.placeholder = "class name";
    input.autocomplete = "off";
    const list = document.createElement("div");
    list.className = "choices";
    root.append(input, list);
    document.body.appendChild(root);
    this.root = root;
    let choices = [], current = 0;
    const show = () => {
      choices = closestClasses(this.classes, input.value, 6);
      current = Math.min(current, choices.length - 1);
      list.textContent = "";
      choices.forEach((c, i) => {
        const row = document.createElement("div");
        row.className = "choice" + (i === current ? " current" : "");
        row.textContent = c.name;
        row.addEventListener("mousedown", (e) => {
          e.preventDefault();
          this.pick(c.name, devicePoint);
        });
        list.appendChild(row);
      });
    };
    input.addEventListener("input", () => { current = 0; show(); });
    input.addEventListener("keydown", (e) => {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        current = (current + (e.key === "ArrowDown" ? 1 : choices.length - 1)) % Math.max(choices.length, 1);
        show();
      } else if (e.key === "Enter") {
        e.preventDefault();
        if (choices[current]) this.pick(choices[current].name, devicePoint);
      } else if (e.key === "Escape") {
        e.preventDefault();
        this.close();
      }
    });
    input.addEventListener("blur", () => setTimeout(() => { if (this.root === root) this.close(); }, 150));
    show();
    input.focus();
  }

  pick(name, devicePoint) {
    this.close();
    this.onPlace(name, devicePoint);
  }

  close() {
    if (this.root) this.root.remove();
    this.root = null;
  }

  isOpen() { return this.root !== null; }
}
