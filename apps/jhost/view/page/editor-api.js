// The editor's requests to jhost edit. Every answer comes back as {status, ok, body}: body is the
// JSON the server sent, or {ok: false, error} in words when the server could not be reached or
// answered something that is not JSON (a 403 names its fix in plain text).
"use strict";

const editorApi = {
  async call(method, path, body) {
    const init = {method: method, headers: {}, credentials: "same-origin"};
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    let response;
    try {
      response = await fetch(path, init);
    } catch (e) {
      return {status: 0, ok: false,
        body: {ok: false, error: "jhost edit does not answer: is it still running? (" + e.message + ")"}};
    }
    const text = await response.text();
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch (e) {
      parsed = {ok: false, error: text.trim() || response.status + " " + response.statusText};
    }
    return {status: response.status, ok: response.ok && parsed.ok !== false, body: parsed};
  },
  get(path) { return this.call("GET", path); },
  post(path, body) { return this.call("POST", path, body || {}); },
};
