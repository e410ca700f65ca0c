// LiveView: `jhost run GRAPH --view [ADDRESS:]PORT` serves a live page of the running graph at
// http://ADDRESS:PORT/ (127.0.0.1 unless an address is given; port 0 picks a free one). The
// page, its script and its plotting script are built into the program; the canvas and what
// changes on it come as server-sent events from ViewState. `jhost edit` serves the same page
// with the editor's requests (EditRoutes.h); without them every request that would change
// something is refused as read-only.
//
// Every request must pass AccessGuard (a token, the Host and Origin headers); the port is bound
// exclusively, so no second program answers on it.
//
// Built where cpp-httplib is found; elsewhere open() says why there is no view.
//
// Threads: open, stop and the destructor run on the host thread. The server answers on threads
// of its own; a ticker thread drives ViewState::tick.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace jhost {

class Runtime;
class RunMonitor;
class ClassCatalog;
class GraphEditor;
class MessageLog;
class ViewState;

// What `jhost edit` adds to the view; each outlives the view.
struct LiveViewEditing {
  GraphEditor* editor = nullptr;
  const ClassCatalog* catalog = nullptr;
  MessageLog* messages = nullptr;
};

class LiveViewError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LiveView {
 public:
  virtual ~LiveView() = default;

  // Starts serving `runtime` (watched by `monitor`, which must outlive the view) at `where`:
  // "PORT" or "ADDRESS:PORT"; with `editing`, the editor's requests too. Throws LiveViewError
  // for a bad address or port, a port in use ("port 4800 is in use"), or a build without the
  // view. Host thread, after the graph is loaded.
  static std::unique_ptr<LiveView> open(Runtime& runtime, RunMonitor& monitor, const std::string& where,
                                        const LiveViewEditing* editing = nullptr);

  // "http://127.0.0.1:4800/?token=T": the address to open, with its token.
  virtual std::string url() const = 0;
  virtual ViewState& state() = 0;
  // Ends the streams and stops serving; the modules' last repaints are still taken (and
  // ignored) until the view is destroyed. Host thread, before the runtime is destroyed.
  virtual void stop() = 0;
};

// Splits "PORT" or "ADDRESS:PORT" ("[::1]:PORT" for IPv6); throws LiveViewError naming the form.
void parseViewAddress(const std::string& where, std::string* address, int* port);

}  // namespace jhost
