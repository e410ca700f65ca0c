// The editor's dialogs: a module's properties, a name to save as, a graph to open, a question.
// One is open at a time; Escape closes it, Enter in a field applies it.
"use strict";

class Modal {
  constructor(title) {
    Modal.closeOpen();
    this.backdrop = document.createElement("div");
    this.backdrop.className = "modal-backdrop";
    this.root = document.createElement("div");
    this.root.className = "modal";
    this.root.setAttribute("role", "dialog");
    const heading = document.createElement("h2");
    heading.textContent = title;
    this.body = document.createElement("div");
    this.body.className = "modal-body";
    this.buttons = document.createElement("div");
    this.buttons.className = "modal-buttons";
    this.root.append(heading, this.body, this.buttons);
    this.backdrop.appendChild(this.root);
    document.body.appendChild(this.backdrop);
    this.backdrop.addEventListener("mousedown", (e) => { if (e.target === this.backdrop) this.close(); });
    this.root.addEventListener("keydown", (e) => {
      if (e.key === "Escape") {
        e.preventDefault();
        this.close();
      }
      e.stopPropagation();  // the canvas's keys do not act behind a dialog
    });
    Modal.open = this;
  }

  button(text, action, id) {
    const b = document.createElement("button");
    b.textContent = text;
    if (id) b.id = id;
    b.addEventListener("click", action);
    this.buttons.appendChild(b);
    return b;
  }

  close() {
    this.backdrop.remove();
    if (Modal.open === this) Modal.open = null;
    if (this.onClose) this.onClose();
  }

  static closeOpen() { if (Modal.open) Modal.open.close(); }
  static isOpen() { return Modal.open !== null; }
}
Modal.open = null;

// A property's field value as the request carries it: an integer property's text that reads as
// an integer becomes a number; anything else goes as typed, for the server to refuse in words.
function propertyValue(kind, text) {
  if (kind === "integer" && /^\s*[-+]?\d+\s*$/.test(text)) return Number(text);
  return text;
}

// Double-click on a module, or Enter on a selected one. Every property with its kind, default,
// range and current value; each changed field is checked by the server as it is typed
// (/api/check-properties) and refused there in the server's words; Apply sends one edit (set,
// then rename) and is possible only while every field is accepted.
class PropertyDialog extends Modal {
  // editor: check(name, properties) -> {ok, errors}; apply(name, properties, newName) -> answer.
  constructor(module, editor) {
    super(module.name + " \u2014 " + module.class);
    this.module = module;
    this.editor = editor;
    this.root.id = "property-dialog";
    this.fields = new Map();
    const table = document.createElement("table");
    table.innerHTML = "<tr><th>property</th><th>value</th><th>kind</th><th>default</th><th>range</th></tr>";
    this.nameField = this.row(table, "name", module.name, "string", "", "unique in the graph");
    this.nameField.input.id = "property-name";
    for (const p of module.properties || []) {
      const range = p.kind === "integer" && p.min !== undefined ? p.min + " to " + p.max : "";
      const field = this.row(table, p.label || p.key, String(p.value ?? ""), p.kind, String(p.default ?? ""), range);
      field.property = p;
      field.input.dataset.key = p.key;
      this.fields.set(p.key, field);
    }
    this.body.appendChild(table);
    if (!(module.properties || []).length) {
      const none = document.createElement("p");
      none.textContent = "This module has no properties.";
      this.body.appendChild(none);
    }
    this.message = document.createElement("p");
    this.message.className = "dialog-message";
    this.body.appendChild(this.message);
    this.applyButton = this.button("Apply", () => this.apply(), "property-apply");
    this.button("Cancel", () => this.close());
    this.pending = 0;
    const first = this.fields.values().next().value;
    (first ? first.input : this.nameField.input).focus();
    (first ? first.input : this.nameField.input).select();
  }

  row(table, label, value, kind, defaultText, range) {
    const tr = document.createElement("tr");
    const input = document.createElement("input");
    input.value = value;
    input.autocomplete = "off";
    const error = document.createElement("div");
    error.className = "field-error";
    const cells = [label, null, kind, defaultText, range].map((text) => {
      const td = document.createElement("td");
      if (text === null) td.append(input, error);
      else td.textContent = text;
      return td;
    });
    tr.append(...cells);
    table.appendChild(tr);
    const field = {input: input, error: error, original: value};
    input.addEventListener("input", () => this.changed());
    input.addEventListener("keydown", (e) => {
      if (e.key === "Enter") {
        e.preventDefault();
        this.apply();
      }
    });
    return field;
  }

  changedProperties() {
    const changed = {};
    for (const [key, field] of this.fields) {
      if (field.input.value !== field.original) changed[key] = propertyValue(field.property.kind, field.input.value);
    }
    return changed;
  }

  // Asks the server about every changed field; shows its words under each refused one.
  async check() {
    const changed = this.changedProperties();
    const ticket = ++this.pending;
    const newName = this.nameField.input.value.trim();
    this.nameField.error.textContent = newName ? "" : "a module needs a name";
    let errors = {};
    if (Object.keys(changed).length) {
      const answer = await this.editor.check(this.module.name, changed);
      if (ticket !== this.pending) return null;  // a later keystroke asked again
      errors = answer.errors || {};
      if (!answer.ok && !Object.keys(errors).length) errors = {"": answer.error || "refused"};
    }
    for (const [key, field] of this.fields) {
      field.error.textContent = errors[key] || "";
      field.input.classList.toggle("refused", !!errors[key]);
    }
    this.message.textContent = errors[""] || "";
    const ok = !Object.keys(errors).length && !!newName;
    this.applyButton.disabled = !ok;
    return {ok: ok, changed: changed, newName: newName};
  }

  changed() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.check(), 120);
  }

  async apply() {
    clearTimeout(this.timer);
    const checked = await this.check();
    if (!checked || !checked.ok) return;
    const rename = checked.newName !== this.module.name ? checked.newName : null;
    if (!Object.keys(checked.changed).length && !rename) {
      this.close();
      return;
    }
    const answer = await this.editor.apply(this.module.name, checked.changed, rename);
    if (answer) {
      this.close();
    } else {
      this.message.textContent = this.editor.lastError || "refused";
    }
  }
}

// One line of text (save as): resolves to the text, or null when cancelled.
function askText(title, label, value) {
  return new Promise((resolve) => {
    const modal = new Modal(title);
    modal.root.id = "ask-dialog";
    const text = document.createElement("label");
    text.textContent = label + " ";
    const input = document.createElement("input");
    input.id = "ask-input";
    input.value = value;
    text.appendChild(input);
    modal.body.appendChild(text);
    let answer = null;
    modal.onClose = () => resolve(answer);
    const accept = () => {
      answer = input.value.trim() || null;
      modal.close();
    };
    input.addEventListener("keydown", (e) => { if (e.key === "Enter") { e.preventDefault(); accept(); } });
    modal.button("OK", accept, "ask-ok");
    modal.button("Cancel", () => modal.close());
    input.focus();
    input.select();
  });
}

// A choice among `choices` (a graph file to open): resolves to the one clicked, or null.
function askChoice(title, text, choices) {
  return new Promise((resolve) => {
    const modal = new Modal(title);
    modal.root.id = "choice-dialog";
    const p = document.createElement("p");
    p.textContent = text;
    modal.body.appendChild(p);
    let answer = null;
    modal.onClose = () => resolve(answer);
    const list = document.createElement("div");
    list.className = "choice-list";
    for (const choice of choices) {
      const b = document.createElement("button");
      b.textContent = choice;
      b.addEventListener("click", () => { answer = choice; modal.close(); });
      list.appendChild(b);
    }
    modal.body.appendChild(list);
    modal.button("Cancel", () => modal.close());
  });
}

// A yes-or-no question: resolves to true for `yes`.
function askConfirm(title, text, yes) {
  return new Promise((resolve) => {
    const modal = new Modal(title);
    const p = document.createElement("p");
    p.textContent = text;
    modal.body.appendChild(p);
    let answer = false;
    modal.onClose = () => resolve(answer);
    modal.button(yes, () => { answer = true; modal.close(); });
    modal.button("Cancel", () => modal.close()).focus();
  });
}
