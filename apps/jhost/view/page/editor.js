// The editor: under `jhost edit` the live page becomes a patching tool. It keeps the graph as the
// server last sent it: the whole graph once (GET /api/graph), then what each change did, from
// the answer of its own edits and from the stream's "graph" events for every page's (so two
// open pages follow each other); a page that missed a change, or whose stream fell behind,
// fetches the whole graph again. It turns each finished gesture or key into one request, and
// shows what the server answers: a refusal's reason, links removed by a property change,
// unsaved changes in the title.
// Under `jhost run --view` the graph says it is not editable and none of this appears.
//
// Modes: edit mode (the default) patches; run mode (Ctrl+E toggles) hands clicks to the modules.
"use strict";

const NUDGE = 1, NUDGE_FAR = 10, PASTE_STEP = 20;

function nextFrame() { return new Promise((resolve) => requestAnimationFrame(() => resolve())); }

// "timer-3" -> "timer"; then the first of "timer-2", "timer-3", ... that `taken` does not hold.
function freshName(name, taken) {
  const base = name.replace(/-\d+$/, "");
  for (let n = 2; ; ++n) {
    const candidate = base + "-" + n;
    if (!taken.has(candidate)) return candidate;
  }
}

class Editor {
  constructor() {
    this.graph = null;
    this.revision = -1;
    this.classes = new Map();
    this.helpShown = null;   // the module (and class) the help panel shows
    this.mode = "edit";
    this.clipboard = null;
    this.lastError = "";
    this.refreshing = null;
    this.refreshAgain = false;
    // Milliseconds from each request to the page having drawn its answer (and to the answer
    // alone), newest last.
    this.timings = [];
  }

  async start() {
    const answer = await editorApi.get("/api/graph");
    if (!answer.ok || !answer.body.editable) return;  // the read-only live page
    document.body.classList.add("editing");
    this.buildPage();
    this.follow();
    const [classes, messages] = await Promise.all([editorApi.get("/api/classes"), editorApi.get("/api/messages?since=0")]);
    if (classes.ok) {
      for (const c of classes.body.classes) this.classes.set(c.name, c);
      this.palette.setClasses(classes.body.classes);
    }
    if (messages.ok) for (const m of messages.body.messages) this.messages.add(m);
    this.applyGraph(answer.body);
    this.refresh();  // what changed while the classes came
    this.setMode("edit");
  }

  // --- the page ---

  buildPage() {
    const header = document.querySelector("header");
    const title = header.firstChild;
    if (title && title.nodeType === Node.TEXT_NODE) title.textContent = title.textContent.replace("live view", "edit");
    const tools = htmlElement("span", "");
    tools.id = "editor-tools";
    const button = (id, text, title, action) => {
      const b = htmlElement("button", "", text);
      b.id = id;
      b.title = title;
      b.addEventListener("click", () => { b.blur(); action(); });
      tools.appendChild(b);
      return b;
    };
    this.modeButton = button("mode-button", "", "Ctrl+E", () => this.setMode(this.mode === "edit" ? "run" : "edit"));
    button("undo-button", "Undo", "Ctrl+Z", () => this.undo());
    button("redo-button", "Redo", "Ctrl+Shift+Z or Ctrl+Y", () => this.redo());
    button("save-button", "Save", "Ctrl+S", () => this.save());
    button("save-as-button", "Save as\u2026", "Ctrl+Shift+S", () => this.saveAs());
    button("open-button", "Open\u2026", "another graph of this folder", () => this.open());
    this.fileLabel = htmlElement("span", "");
    this.fileLabel.id = "editor-file";
    tools.appendChild(this.fileLabel);
    header.appendChild(tools);
    this.status = new StatusLine(document.body);
    header.after(this.status.root);

    const main = byId("main");
    this.canvas = new EditorCanvas(byId("canvas"));
    this.canvas.onSelectionChange = () => this.selectionChanged();
    this.gestures = new CanvasGestures(this, this.canvas);
    this.palette = new Palette(main, this.canvas, (name, point) => this.addModule(name, point));
    this.quick = new QuickPlace([], (name, point) => this.addModule(name, point));
    const side = htmlElement("div", "");
    side.id = "side";
    main.appendChild(side);
    this.help = new HelpPanel(side);
    this.messages = new MessagesPanel(side);

    document.addEventListener("keydown", (e) => this.key(e));
    window.addEventListener("beforeunload", (e) => {
      if (!this.graph || !this.graph.dirty) return;
      e.preventDefault();
      e.returnValue = "";  // unsaved changes: the browser asks before leaving
    });
  }

  follow() {
    const events = typeof stream !== "undefined" ? stream : new EventSource("events");
    events.addEventListener("graph", (e) => this.applyChange(JSON.parse(e.data)));
    events.addEventListener("message", (e) => this.messages.add(JSON.parse(e.data)));
    // A snapshot after the first one is sent to a stream that fell behind (the graph events it
    // missed are gone with the rest) or after the canvas grew: the graph is fetched again.
    let snapshots = 0;
    events.addEventListener("snapshot", () => {
      this.canvas.facesRedrawn();
      if (++snapshots > 1 && this.graph) this.refresh();
    });
    events.addEventListener("face", (e) => {
      const face = JSON.parse(e.data);
      this.canvas.facesRedrawn([face.name]);
      // A module may change its ports outside any edit (the socket client takes its channel
      // count from the peer once connected): the graph is fetched again for its new ports.
      const entry = this.canvas.modules.get(face.name);
      if (entry && ((entry.data.inputs || []).length !== (face.inputs || []).length ||
                    (entry.data.outputs || []).length !== (face.outputs || []).length)) {
        this.refresh();
      }
    });
    events.addEventListener("ended", () => {
      document.body.classList.add("ended");
      this.status.info("The run has ended: the page shows the graph as it was; edits are no longer taken.");
    });
    events.addEventListener("open", () => { if (this.graph) this.refresh(); });
  }

  setMode(mode) {
    this.mode = mode;
    document.body.classList.toggle("mode-edit", mode === "edit");
    document.body.classList.toggle("mode-run", mode === "run");
    this.modeButton.textContent = mode === "edit" ? "Edit mode" : "Run mode";
    this.modeButton.title = (mode === "edit" ? "patching; " : "clicks go to the modules; ") + "Ctrl+E switches";
    if (mode === "run") this.canvas.select([], [], false);
  }

  focusCanvas() {
    if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
  }

  applyGraph(graph) {
    if (this.graph && graph.revision < this.revision) return;  // fetched before a change already patched in
    this.graph = graph;
    this.revision = graph.revision;
    this.canvas.applyGraph(graph);
    this.showFile();
  }

  // A change (an edit's answer, or a "graph" event): patched in when it follows the revision
  // shown; one already shown is passed over; after a gap, or another graph opened, the whole
  // graph is fetched.
  applyChange(change) {
    if (!this.graph) return;
    if (change.whole) {
      this.refresh();
      return;
    }
    if (change.base === this.revision) {
      this.patchGraph(change);
      return;
    }
    if (change.revision <= this.revision) return;
    this.refresh();
  }

  patchGraph(change) {
    const graph = this.graph;
    const gone = new Set(change.removed || []);
    const described = new Map((change.modules || []).map((m) => [m.name, m]));
    if (gone.size || described.size) {
      const modules = [];
      for (const m of graph.modules) {
        if (gone.has(m.name)) continue;
        const fresh = described.get(m.name);
        modules.push(fresh || m);
        if (fresh) described.delete(m.name);
      }
      for (const m of described.values()) modules.push(m);
      graph.modules = modules;
    }
    const links = change.links || {added: [], removed: []};
    if (links.added.length || links.removed.length) {
      const removed = new Set(links.removed.map(linkKey));
      graph.links = graph.links.filter((l) => !removed.has(linkKey(l))).concat(links.added);
    }
    graph.revision = change.revision;
    graph.dirty = change.dirty;
    graph.file = change.file;
    this.revision = change.revision;
    this.canvas.patch(change.modules || [], change.removed || [], links.added, links.removed);
    this.showFile();
  }

  showFile() {
    const graph = this.graph;
    document.title = (graph.dirty ? "\u25cf " : "") + graph.file + " \u2014 jhost edit";
    this.fileLabel.textContent = graph.file + (graph.dirty ? " (unsaved changes)" : "");
    this.fileLabel.classList.toggle("dirty", !!graph.dirty);
    this.quick.classes = [...this.classes.values()];
  }

  selectionChanged() {
    const selected = [...this.canvas.selectedModules];
    const entry = selected.length === 1 ? this.canvas.modules.get(selected[0]) : null;
    const shown = entry ? selected[0] + " " + entry.data.class + " " + this.classes.has(entry.data.class) : "";
    if (shown === this.helpShown) return;
    this.helpShown = shown;
    this.help.show(entry ? this.classes.get(entry.data.class) || {name: entry.data.class} : null, entry ? selected[0] : null);
  }

  // Fetches the graph again; calls that come while one is under way make one more fetch after it.
  refresh() {
    if (this.refreshing) {
      this.refreshAgain = true;
      return this.refreshing;
    }
    this.refreshing = (async () => {
      do {
        this.refreshAgain = false;
        const answer = await editorApi.get("/api/graph");
        if (answer.ok) this.applyGraph(answer.body);
      } while (this.refreshAgain);
      this.refreshing = null;
    })();
    return this.refreshing;
  }

  // Brings the page to the graph of `revision` (or newer): a fetch under way may already bring
  // it (the "graph" event often comes before the answer); only when it does not is the graph
  // fetched again.
  async reach(revision) {
    if (this.refreshing) await this.refreshing;
    if (revision === undefined || this.revision < revision) await this.refresh();
  }

  // --- requests ---

  // POSTs `body` to `path`; on success brings the page to the new graph and answers the body, on
  // a refusal shows the reason, reloads the graph (another page may have changed it) and answers
  // null.
  async send(path, body) {
    const started = performance.now();
    const answer = await editorApi.post(path, body);
    const answered = performance.now();
    if (!answer.ok) {
      this.lastError = answer.body.error || answer.body.reason || "refused (" + answer.status + ")";
      this.status.error(this.lastError);
      await this.refresh();
      return null;
    }
    const result = answer.body;
    if (result.removedLinks && result.removedLinks.length) {
      this.status.info("Links removed because their ports are gone: " + result.removedLinks.join(", "));
    } else if (result.message) {
      this.status.info(result.message);
    } else {
      this.status.clear();
    }
    if (result.change) this.applyChange(result.change);
    await this.reach(result.revision);
    await nextFrame();
    this.timings.push({path: path, ms: performance.now() - started, answeredMs: answered - started});
    if (this.timings.length > 1000) this.timings.shift();
    return result;
  }

  edit(ops) { return this.send("/api/edit", {ops: ops}); }

  async addModule(className, point) {
    const [x, y] = this.canvas.toCanvas(...point).map(Math.round);
    const result = await this.edit([{op: "add", class: className, x: x, y: y}]);
    if (result && result.names && result.names.length) this.canvas.select(result.names, [], false);
  }

  moveBy(names, dx, dy) {
    if (!names.length || (dx === 0 && dy === 0)) {
      this.canvas.clearOffsets();
      return;
    }
    this.canvas.shiftModules(names, dx, dy);
    const ops = names.filter((n) => this.canvas.modules.has(n)).map((n) => {
      const d = this.canvas.modules.get(n).data;
      return {op: "move", name: n, x: d.x, y: d.y};
    });
    return this.edit(ops);
  }

  // The ports that would take a link from `end`: inputs for an output, outputs for an input.
  async linkTargets(end, fromInput) {
    const answer = await editorApi.post("/api/link-targets", fromInput ? {to: end} : {from: end});
    return new Set(answer.body.accepting || []);
  }

  // A link dropped on a port: made when it is known to be taken (`accepted`) or the server says
  // it would be, else the reason shown.
  async connect(from, to, accepted) {
    if (!accepted) {
      const check = await editorApi.post("/api/check-link", {from: from, to: to});
      if (check.body.ok !== true) {
        this.lastError = check.body.reason || check.body.error || "the link is refused";
        this.status.error(this.lastError);
        return null;
      }
    }
    return this.edit([{op: "link", from: from, to: to}]);
  }

  removeSelection() {
    const names = new Set(this.canvas.selectedModules);
    const ops = [];
    for (const key of this.canvas.selectedLinks) {
      const link = this.canvas.links.get(key).link;
      const ends = [link.from, link.to].map((e) => e.slice(0, e.lastIndexOf(".")));
      if (!names.has(ends[0]) && !names.has(ends[1])) ops.push({op: "unlink", from: link.from, to: link.to});
    }
    for (const name of names) ops.push({op: "remove", name: name});
    if (ops.length) return this.edit(ops);
  }

  nudge(dx, dy) {
    return this.moveBy([...this.canvas.selectedModules], dx, dy);
  }

  async click(name, x, y) {
    const answer = await editorApi.post("/api/click", {name: name, x: x, y: y});
    if (!answer.ok) this.status.error(answer.body.error || name + " takes no clicks");
  }

  undo() { return this.send("/api/undo", {}); }
  redo() { return this.send("/api/redo", {}); }

  // --- properties ---

  openProperties(name) {
    const entry = this.canvas.modules.get(name);
    if (!entry) return;
    new PropertyDialog(entry.data, {
      check: async (module, properties) => (await editorApi.post("/api/check-properties", {name: module, properties: properties})).body,
      apply: async (module, properties, rename) => {
        const ops = [];
        if (Object.keys(properties).length) ops.push({op: "set", name: module, properties: properties});
        if (rename) ops.push({op: "rename", name: module, to: rename});
        const result = await this.edit(ops);
        if (result && rename) this.canvas.select([rename], [], false);
        return result;
      },
      get lastError() { return editor.lastError; },
    });
  }

  quickPlace(point) {
    const box = this.canvas.svg.getBoundingClientRect();
    this.quick.classes = [...this.classes.values()];
    this.quick.open(box.left + point[0], box.top + point[1], point);
  }

  // --- copy, paste, duplicate ---

  // The selected modules with their settings and the links between them.
  copied() {
    const names = new Set(this.canvas.selectedModules);
    if (!names.size) return null;
    const modules = [...names].map((name) => {
      const d = this.canvas.modules.get(name).data;
      const properties = {};
      for (const p of d.properties || []) properties[p.key] = p.value;
      return {name: name, class: d.class, x: d.x, y: d.y, properties: properties};
    });
    const inside = (end) => names.has(end.slice(0, end.lastIndexOf(".")));
    const links = this.graph.links.filter((l) => inside(l.from) && inside(l.to));
    return {modules: modules, links: links, pastes: 0};
  }

  copy() {
    const copied = this.copied();
    if (copied) this.clipboard = copied;
  }

  // One edit: every module added under a fresh name with its settings, then its links.
  async paste(copied) {
    copied = copied || this.clipboard;
    if (!copied) return;
    copied.pastes += 1;
    const step = PASTE_STEP * copied.pastes;
    const taken = new Set(this.canvas.modules.keys());
    const names = new Map();
    const ops = [];
    for (const m of copied.modules) {
      const name = freshName(m.name, taken);
      taken.add(name);
      names.set(m.name, name);
      ops.push({op: "add", class: m.class, name: name, x: m.x + step, y: m.y + step, properties: m.properties});
    }
    const renamed = (end) => {
      const dot = end.lastIndexOf(".");
      return names.get(end.slice(0, dot)) + end.slice(dot);
    };
    for (const l of copied.links) ops.push({op: "link", from: renamed(l.from), to: renamed(l.to)});
    const result = await this.edit(ops);
    if (result) this.canvas.select([...names.values()], [], false);
  }

  duplicate() {
    const copied = this.copied();
    if (copied) return this.paste(copied);
  }

  // --- files ---

  async save(path) {
    const result = await this.send("/api/save", path ? {path: path} : {});
    if (result) this.status.info("Saved " + (result.file || path || this.graph.file));
  }

  async saveAs() {
    const path = await askText("Save as", "File in the graph's folder:", this.graph.file);
    if (path) await this.save(path);
  }

  async open() {
    const files = await editorApi.get("/api/files");
    if (!files.ok) {
      this.status.error(files.body.error);
      return;
    }
    const chosen = await askChoice("Open", "Graphs in " + files.body.folder + ":", files.body.files);
    if (!chosen) return;
    if (this.graph.dirty && !(await askConfirm("Unsaved changes",
        "The changes to " + this.graph.file + " are not saved. Open " + chosen + " anyway?", "Open without saving"))) {
      return;
    }
    const result = await this.send("/api/open", {path: chosen});
    if (result) this.status.info("Opened " + chosen);
  }

  // --- keys ---

  key(e) {
    if (Modal.isOpen() || this.quick.isOpen()) return;
    const ctrl = e.ctrlKey || e.metaKey;
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const typing = e.target.closest && e.target.closest("input, textarea, select");
    const act = (action) => {
      e.preventDefault();
      action();
    };
    if (ctrl && key === "e") return act(() => this.setMode(this.mode === "edit" ? "run" : "edit"));
    if (ctrl && key === "s") return act(() => (e.shiftKey ? this.saveAs() : this.save()));
    if (typing || this.mode !== "edit") return;
    if (ctrl && key === "z") return act(() => (e.shiftKey ? this.redo() : this.undo()));
    if (ctrl && key === "y") return act(() => this.redo());
    if (ctrl && key === "c") return act(() => this.copy());
    if (ctrl && key === "v") return act(() => this.paste());
    if (ctrl && key === "d") return act(() => this.duplicate());
    if (ctrl && key === "a") return act(() => this.canvas.select([...this.canvas.modules.keys()], [], false));
    if (ctrl) return;
    const far = e.shiftKey ? NUDGE_FAR : NUDGE;
    const arrows = {ArrowLeft: [-far, 0], ArrowRight: [far, 0], ArrowUp: [0, -far], ArrowDown: [0, far]};
    if (arrows[key] && this.canvas.selectedModules.size) return act(() => this.nudge(...arrows[key]));
    if (key === "Delete" || key === "Backspace") return act(() => this.removeSelection());
    if (key === "Enter" && this.canvas.selectedModules.size === 1) {
      return act(() => this.openProperties([...this.canvas.selectedModules][0]));
    }
    if (key === "Escape") return act(() => this.canvas.select([], [], false));
  }
}

const editor = new Editor();
editor.start();
