/*
 * Serves the editor's HTTP requests as JSON. install() registers the handlers; those that read or
 * change the graph run their work through calls_ on the host thread, and exceptions thrown there
 * come back as HTTP statuses. Changing requests share one wrapper, which refuses them without an
 * editor and parses the body before the host thread is asked for anything. The class list, the
 * messages and the file list are answered directly on the server's thread.
 */
#include "EditRoutes.h"

#include <httplib.h>

#include <charconv>
#include <cmath>
#include <functional>

#include "EditOp.h"
#include "GraphEditor.h"
#include "EditorFolder.h"
#include "GraphModel.h"
#include "MessageLog.h"
#include "ViewState.h"

namespace jhost {

using Json = nlohmann::ordered_json;

namespace {

struct Reply {
  int status = 200;
  Json body;
};

Json failure(const std::string& reason) { return {{"ok", false}, {"error", reason}}; }

// With its charset the type is still JSON to the page, but not one the HTTP library compresses:
// it compresses a bare "application/json" with brotli at its slowest quality whenever a browser
// offers it, which took 120 ms for a graph of 100 modules and over a second for 1,000, for
// nothing on loopback.
void send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_header("Cache-Control", "no-store");
  // By default dump() throws on a string that is not valid UTF-8; with `replace` the bad bytes
  // become replacement characters and the reply still goes out.
  res.set_content(reply.body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

// `required` excuses only an absent key, which then reads as "". A key that is present with
// another type, null included, is an error either way.
std::string text(const Json& body, const char* key, bool required = true) {
  if (!body.contains(key)) {
    if (!required) return "";
    throw EditRequestError(std::string(key) + ": missing");
  }
  if (!body[key].is_string()) throw EditRequestError(std::string(key) + ": must be a string");
  return body[key].get<std::string>();
}

double number(const Json& body, const char* key) {
  if (!body.contains(key) || !body[key].is_number()) throw EditRequestError(std::string(key) + ": must be a number");
  const double n = body[key].get<double>();
  if (!std::isfinite(n)) throw EditRequestError(std::string(key) + ": must be finite");
  return n;
}

// The body as a JSON object; an empty body is an empty object where `emptyAllowed`.
Json objectBody(const httplib::Request& req, bool emptyAllowed = false) {
  if (req.body.empty() && emptyAllowed) return Json::object();
  Json body = parseRequestBody(req.body);
  if (!body.is_object()) throw EditRequestError("the request must be a JSON object");
  return body;
}

// Lets callers pass a reference on when no catalog was given. The empty one is static, so the
// reference stays valid after the return.
const ClassCatalog& catalogOr(const ClassCatalog* catalog) {
  static const ClassCatalog kNoCatalog{};
  return catalog != nullptr ? *catalog : kNoCatalog;
}

}  // namespace

// `editing` may be null, or may come without an editor: its catalog and messages are then still
// served, but editable_ stays false and changing requests get 403. The struct is copied, yet its
// pointers still lead to the caller's objects, which must outlive the routes.
EditRoutes::EditRoutes(Runtime& runtime, ViewState& view, const LiveViewEditing* editing, HostCalls& calls)
    : runtime_(runtime),
      view_(view),
      editing_(editing != nullptr ? *editing : LiveViewEditing{}),
      editable_(editing != nullptr && editing->editor != nullptr),
      calls_(calls) {}

// The handlers stored in `server` capture `this`, so this object must live as long as the server
// can call them. The local lambdas are captured by value because they end with this function.
void EditRoutes::install(httplib::Server& server) {
  // Work for the host thread: `work` runs there, and its refusals become the replies.
  auto onHost = [this](const std::function<Json()>& work) {
    Reply reply;
    // The exceptions are caught inside the job, on the thread that runs it, so none of these
    // travels through calls_.run(). The catch for std::exception stands last: ahead of the others
    // it would take any that derive from it and turn their statuses into 500.
    const bool ran = calls_.run([&] {
      try {
        reply.body = work();
      } catch (const EditRefusal& e) {
        reply = {409, failure(e.what())};
      } catch (const FolderRefusal& e) {
        reply = {403, failure(e.what())};
      } catch (const EditRequestError& e) {
        reply = {400, failure(e.what())};
      } catch (const std::exception& e) {
        reply = {500, failure(e.what())};
      }
    });
    // Here `reply` is not used: run() reported that the work did not complete, so the default
    // status of 200 would be wrong.
    if (!ran) return Reply{503, failure("the graph did not answer in time: the run is busy or has ended")};
    return reply;
  };
  // A changing request: refused as read-only without an editor, its body's form checked first.
  auto changing = [this, onHost](bool emptyBody, std::function<Json(GraphEditor&, const Json&)> work) {
    return [this, onHost, emptyBody, work = std::move(work)](const httplib::Request& req, httplib::Response& res) {
      // Checked before the body is read, so a read-only page answers 403 even to a malformed
      // request.
      if (!editable_) {
        send(res, {403, failure("this page is read-only: start it with jhost edit")});
        return;
      }
      Json body;
      try {
        // Only the form is checked here. Missing or mistyped fields are found later by text() and
        // number() inside `work`, where onHost turns the same exception into the same 400.
        body = objectBody(req, emptyBody);
      } catch (const EditRequestError& e) {
        send(res, {400, failure(e.what())});
        return;
      }
      // Not null: editable_ was set only if there is an editor.
      GraphEditor& editor = *editing_.editor;
      send(res, onHost([&] { return work(editor, body); }));
    };
  };

  server.Get("/api/classes", [this](const httplib::Request&, httplib::Response& res) {
    send(res, {200, editing_.catalog != nullptr ? editing_.catalog->json() : Json{{"classes", Json::array()}}});
  });
  server.Get("/api/graph", [this, onHost](const httplib::Request&, httplib::Response& res) {
    send(res, onHost([this] {
      GraphState state;
      state.editable = editable_;
      state.view = view_.canvasView();
      // Without an editor the revision, file and dirty fields keep the defaults of GraphState.
      if (editable_) {
        state.revision = editing_.editor->revision();
        state.file = editing_.editor->file();
        state.dirty = editing_.editor->dirty();
      }
      return describeGraph(runtime_, catalogOr(editing_.catalog), state);
    }));
  });
  server.Get("/api/messages", [this](const httplib::Request& req, httplib::Response& res) {
    std::uint64_t since = 0;
    if (req.has_param("since")) {
      const std::string given = req.get_param_value("since");
      // The whole value must be a decimal number that fits 64 bits. "12" passes; "12x" stops
      // before its end; "", "-1" and a number too large give an error. All of those get 400, while
      // a request without `since` starts from 0.
      const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), since);
      if (error != std::errc() || end != given.data() + given.size()) {
        send(res, {400, failure("since: '" + given.substr(0, 40) + "' is not a message number")});
        return;
      }
    }
    // Stays an empty array when there is no message log, so the page can read the reply in the
    // same way.
    Json messages = Json::array();
    if (editing_.messages != nullptr) {
      for (const MessageLog::Message& m : editing_.messages->since(since)) messages.push_back(MessageLog::toJson(m));
    }
    send(res, {200, {{"messages", std::move(messages)}}});
  });
  server.Get("/api/files", [this](const httplib::Request&, httplib::Response& res) {
    if (!editable_) {
      send(res, {403, failure("this page is read-only: start it with jhost edit")});
      return;
    }
    const EditorFolder& folder = editing_.editor->folder();
    send(res, {200, {{"folder", folder.path().string()}, {"files", folder.graphFiles()}}});
  });

  // The answer of an edit carries what it changed, as the "graph" event tells the other pages.
  auto outcomeJson = [this](const GraphEditor::Outcome& outcome) {
    // Called inside the work of an edit, so describeChange reads the runtime on the host thread,
    // right after the change and before other work can come between.
    return Json{{"ok", true}, {"revision", outcome.revision}, {"names", outcome.names},
                {"removedLinks", outcome.removedLinks}, {"message", outcome.message},
                {"change", describeChange(runtime_, catalogOr(editing_.catalog), outcome.change)}};
  };
  server.Post("/api/edit", changing(false, [outcomeJson](GraphEditor& editor, const Json& body) {
                // parseEditOps runs before apply is called, so a request it rejects by throwing
                // leaves the editor untouched.
                return outcomeJson(editor.apply(parseEditOps(body)));
              }));
  // Undo and redo take nothing from the request, so an empty body is accepted; one that is not
  // empty must still be a JSON object.
  server.Post("/api/undo", changing(true, [outcomeJson](GraphEditor& editor, const Json&) {
                return outcomeJson(editor.undo());
              }));
  server.Post("/api/redo", changing(true, [outcomeJson](GraphEditor& editor, const Json&) {
                return outcomeJson(editor.redo());
              }));
  server.Post("/api/check-link", changing(false, [](GraphEditor& editor, const Json& body) {
                // An empty reason means the link would be accepted. A refusal is the answer to the
                // question asked, not a failure, so it too goes out with status 200.
                const std::string reason = editor.linkRefusal(text(body, "from"), text(body, "to"));
                return Json{{"ok", reason.empty()}, {"reason", reason}};
              }));
  // {"from": output}: the inputs that would take its link; {"to": input}: the outputs that could
  // feed it (a link dragged from an input).
  server.Post("/api/link-targets", changing(false, [](GraphEditor& editor, const Json& body) {
                // "to" wins when both keys are present; with neither, text() reports "from:
                // missing" and the reply is 400.
                if (body.contains("to")) return Json{{"accepting", editor.linkSources(text(body, "to"))}};
                return Json{{"accepting", editor.linkTargets(text(body, "from"))}};
              }));
  server.Post("/api/check-properties",
              changing(false, [](GraphEditor& editor, const Json& body) {
                if (!body.contains("properties") || !body["properties"].is_object()) {
                  throw EditRequestError("properties: must be an object of key: value");
                }
                const auto errors = editor.propertyErrors(text(body, "name"), body["properties"]);
                Json found = Json::object();
                // Keyed by property, so the page can place each reason beside its field; a request
                // without errors gets an empty object.
                for (const auto& [key, reason] : errors) found[key] = reason;
                return Json{{"ok", errors.empty()}, {"errors", std::move(found)}};
              }));
  server.Post("/api/save", changing(true, [this](GraphEditor& editor, const Json& body) {
                // The path is optional: without one, save() receives "" and the file it returns is
                // the one reported.
                const std::string file = editor.save(text(body, "path", false));
                GraphChange saved;
                // Saving edits nothing in the graph, so the change starts and ends at the same
                // revision. It is there to carry the file and the dirty flag, both taken after
                // save() has returned.
                saved.revision = saved.base = editor.revision();
                saved.dirty = editor.dirty();
                saved.file = file;
                return Json{{"ok", true}, {"file", file}, {"revision", saved.revision},
                            {"change", describeChange(runtime_, catalogOr(editing_.catalog), saved)}};
              }));
  server.Post("/api/open", changing(false, [](GraphEditor& editor, const Json& body) {
                // If open() throws, the reply is built from the exception; otherwise file and
                // revision are read afterwards and describe the graph now open.
                editor.open(text(body, "path"));
                return Json{{"ok", true}, {"file", editor.file()}, {"revision", editor.revision()}};
              }));
  server.Post("/api/click", changing(false, [](GraphEditor& editor, const Json& body) {
                const bool taken = editor.click(text(body, "name"), number(body, "x"), number(body, "y"));
                return Json{{"ok", taken}};
              }));
  // Any other changing request of the editor's: said in words, not a bare 404.
  server.Post(R"(/api/.*)", [](const httplib::Request& req, httplib::Response& res) {
    // The path comes from the request, so no more than 80 characters of it are echoed.
    send(res, {404, failure("there is no request " + req.path.substr(0, 80))});
  });
}

}  // namespace jhost
