// The editor's side panels and its status line.
//   HelpPanel      the selected module's class: description, ports with tags and data types,
//                  settings with defaults and ranges (the registry's words, /api/classes)
//   MessagesPanel  the run's debug lines and what printers print, newest last, filterable by
//                  module (/api/messages, then "message" events)
//   StatusLine     the last thing the editor has to tell: a refusal and its reason, links that
//                  a property change removed, a save
"use strict";

function htmlElement(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

class HelpPanel {
  constructor(parent) {
    this.root = htmlElement("section", "panel");
    this.root.id = "help";
    this.root.appendChild(htmlElement("h2", "", "Help"));
    this.body = htmlElement("div", "panel-body");
    this.root.appendChild(this.body);
    parent.appendChild(this.root);
    this.show(null, null);
  }

  show(info, moduleName) {
    this.body.textContent = "";
    if (!info) {
      this.body.appendChild(htmlElement("p", "hint", "Select a module to see its class here."));
      return;
    }
    this.body.appendChild(htmlElement("h3", "", info.name + (moduleName ? " \u2014 " + moduleName : "")));
    this.body.appendChild(htmlElement("p", "", info.description || ""));
    for (const [title, ports] of [["Inputs", info.inputs], ["Outputs", info.outputs]]) {
      this.body.appendChild(htmlElement("h4", "", title));
      if (!ports || !ports.length) {
        this.body.appendChild(htmlElement("p", "hint", "none"));
        continue;
      }
      const list = htmlElement("ul", "ports");
      ports.forEach((p, i) => list.appendChild(htmlElement("li", "", i + " \"" + p.tag + "\" (" + p.type + ")")));
      this.body.appendChild(list);
    }
    this.body.appendChild(htmlElement("h4", "", "Settings"));
    if (!info.properties || !info.properties.length) {
      this.body.appendChild(htmlElement("p", "hint", "none"));
    } else {
      const list = htmlElement("ul", "settings");
      for (const p of info.properties) {
        const range = p.kind === "integer" && p.min !== undefined ? ", " + p.min + " to " + p.max : "";
        list.appendChild(htmlElement("li", "", (p.label || p.key) + ": " + p.kind + ", default " +
          JSON.stringify(p.default) + range));
      }
      this.body.appendChild(list);
    }
    if (info.help) {
      const details = htmlElement("details");
      details.appendChild(htmlElement("summary", "", "jhost classes " + info.name));
      details.appendChild(htmlElement("pre", "", info.help));
      this.body.appendChild(details);
    }
  }
}

// A message's time (seconds since 1970) as the clock read it, to the millisecond.
function clockTime(seconds) {
  if (typeof seconds !== "number") return String(seconds ?? "");
  const date = new Date(seconds * 1000);
  const two = (n) => String(n).padStart(2, "0");
  return two(date.getHours()) + ":" + two(date.getMinutes()) + ":" + two(date.getSeconds()) + "." +
    String(date.getMilliseconds()).padStart(3, "0");
}

// Lines kept in the panel; older ones leave first, as the server's backlog does.
const MESSAGES_KEPT = 1000;

class MessagesPanel {
  constructor(parent) {
    this.root = htmlElement("section", "panel");
    this.root.id = "messages";
    const heading = htmlElement("h2", "", "Messages ");
    this.filter = htmlElement("select");
    this.filter.id = "messages-filter";
    this.filter.appendChild(new Option("every module", ""));
    heading.appendChild(this.filter);
    this.list = htmlElement("div", "message-list");
    this.list.id = "messages-list";
    this.root.append(heading, this.list);
    parent.appendChild(this.root);
    this.lastSeq = 0;
    this.modules = new Set();
    this.filter.addEventListener("change", () => this.applyFilter());
  }

  add(message) {
    if (message.seq !== undefined && message.seq <= this.lastSeq) return;  // the backlog and the stream overlap
    if (message.seq !== undefined) this.lastSeq = message.seq;
    const row = htmlElement("div", "message");
    row.dataset.module = message.module || "";
    const time = clockTime(message.time);
    row.append(htmlElement("span", "time", time), htmlElement("span", "module", message.module || ""),
      htmlElement("span", "text", message.text));
    if (this.filter.value && row.dataset.module !== this.filter.value) row.style.display = "none";
    const atBottom = this.list.scrollTop + this.list.clientHeight >= this.list.scrollHeight - 4;
    this.list.appendChild(row);
    while (this.list.childElementCount > MESSAGES_KEPT) this.list.firstElementChild.remove();
    if (atBottom) this.list.scrollTop = this.list.scrollHeight;
    if (message.module && !this.modules.has(message.module)) {
      this.modules.add(message.module);
      this.filter.appendChild(new Option(message.module, message.module));
    }
  }

  applyFilter() {
    const wanted = this.filter.value;
    for (const row of this.list.children) row.style.display = !wanted || row.dataset.module === wanted ? "" : "none";
    this.list.scrollTop = this.list.scrollHeight;
  }
}

class StatusLine {
  constructor(parent) {
    this.root = htmlElement("div", "");
    this.root.id = "editor-status";
    this.text = htmlElement("span", "");
    const close = htmlElement("button", "dismiss", "\u00d7");
    close.title = "dismiss";
    close.addEventListener("click", () => this.clear());
    this.root.append(this.text, close);
    parent.appendChild(this.root);
    this.clear();
  }

  show(kind, text) {
    this.text.textContent = text;
    this.root.className = kind;
  }

  error(text) { this.show("error", text); }
  info(text) { this.show("info", text); }
  clear() { this.show("empty", ""); }
}
