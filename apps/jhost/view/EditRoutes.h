// EditRoutes: the editor's HTTP requests (EDITOR_API.md), on the live view's server.
//
// Reading: GET /api/classes, /api/graph, /api/messages?since=SEQ, /api/files. Changing (POST,
// a JSON body of at most kMaxBody bytes: bigger is 413, malformed is 400 with the reason, and
// nothing changes): /api/edit, /api/undo, /api/redo, /api/check-link, /api/link-targets,
// /api/check-properties, /api/save, /api/open, /api/click. Whatever asks the modules or changes
// the graph runs on the host thread between deliveries (HostCalls); a refusal is 409 with the
// reason in the words of `jhost check`, a path outside the graph's folder 403.
//
// Without an editor (read-only `jhost run --view`) GET /api/graph says "editable": false and
// every changing request gets 403 naming `jhost edit`.
//
// Threads: the routes run on the server's threads.
#pragma once

#include <cstddef>

#include "HostCalls.h"
#include "LiveView.h"

namespace httplib {
class Server;
}

namespace jhost {

class ViewState;

class EditRoutes {
 public:
  static constexpr std::size_t kMaxBody = 1 << 20;

  // `editing` null: read-only. Everything named outlives the server's threads.
  EditRoutes(Runtime& runtime, ViewState& view, const LiveViewEditing* editing, HostCalls& calls);
  void install(httplib::Server& server);

 private:
  Runtime& runtime_;
  ViewState& view_;
  LiveViewEditing editing_;
  bool editable_;
  HostCalls& calls_;
};

}  // namespace jhost
