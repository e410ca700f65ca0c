// LiveView: `jhost run GRAPH --view [ADDRESS:]PORT` serves a live page of the running graph at
// http://ADDRESS:PORT/ (127.0.0.1 unless an address is given; port 0 picks a free one). The
// page, its script and its plotting script are built into the program; the canvas and what
// changes on it come as server-sent events from ViewState.
//
// Built where cpp-httplib is found; elsewhere open() says why there is no view.
//
// Threads: open, stop and the destructor run on the host thread. The server answers on threads
// of its own; a ticker thread drives ViewState::tick.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

class Runtime;
class RunMonitor;
class ViewState;

class LiveViewError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LiveView {
 public:
  virtual ~LiveView() = default;

  // Starts serving `runtime` (watched by `monitor`, which must outlive the view) at `where`:
  // "PORT" or "ADDRESS:PORT". Throws LiveViewError for a bad address or port, a port that
  // cannot be bound, or a build without the view. Host thread, after the graph is loaded.
  static std::unique_ptr<LiveView> open(Runtime& runtime, RunMonitor& monitor, const std::string& where);

  // "http://127.0.0.1:4800/".
  virtual std::string url() const = 0;
  virtual ViewState& state() = 0;
  // Ends the streams and stops serving; the modules' last repaints are still taken (and
  // ignored) until the view is destroyed. Host thread, before the runtime is destroyed.
  virtual void stop() = 0;
};

// Splits "PORT" or "ADDRESS:PORT" ("[::1]:PORT" for IPv6); throws LiveViewError naming the form.
void parseViewAddress(const std::string& where, std::string* address, int* port);
