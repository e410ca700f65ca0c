// ViewState: what the live page of a running graph shows, and the stream of events that keeps
// it current. It has no HTTP of its own: LiveView serves it.
//
// Events (each one server-sent event, its data one JSON object):
//   snapshot  the whole canvas: size, links, every module's face and ports, the last values,
//             the plots' last 10 s; first on every stream, and again for a stream that fell
//             behind the events kept
//   face      one module drawn again (its SVG elements, extent and port points)
//   links     every link drawn again (a module's ports moved)
//   values    outputs broadcast since the last event: module, port, label, and the integer;
//             every value of a plotted output, the last of any other (all a label shows)
//   rates     once a second: run time and state, each module's values in and out per second
//   removed   a module left the canvas (removed or renamed by an edit): {"name"}
//   and whatever pushEvent adds (the editor's "graph" and "message")
//
// Costs. While no page is connected a repaint only marks its module, broadcasts are not even
// passed to the view (the monitor forwards them only while a page is connected), and nothing is
// drawn or kept. With pages connected a module is drawn at most
// once per tick (about 30 times a second), on the host thread; the last repaint is never lost,
// since a module marked while it is drawn is drawn again at the next tick. A broadcast costs the
// broadcasting thread one read of the value and a few bytes kept, under one lock; the labels and
// the event's text are made on the ticker thread, outside that lock.
//
// An edited graph: the editor tells the view of each module added, removed or changed and of
// each edit's end, on the host thread; the view then draws what changed and sends it as face,
// removed and links events, or, when the canvas's origin or the plots changed, a new snapshot.
// The editor's view keeps canvas (0, 0) at a fixed point (kEditorOrigin), so that an edit that
// moves the graph's bounds draws no face again and every page shows the graph alike; the live
// view of `jhost run` fits the graph instead.
//
// Threads: made on the host thread after the graph is loaded, before it runs. Repaints and
// broadcasts come from any thread (through RunMonitor). tick() runs on the server's ticker
// thread, waitEvents() on the server's connection threads; drawing is posted to the host
// thread. close() stops the waits; after it the host thread may destroy the runtime while this
// object still takes (and ignores) the modules' last repaints.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "CanvasRenderer.h"
#include "LinkDelivery.h"
#include "RunMonitor.h"
#include "Runtime.h"

namespace jhost {

class ViewState : private RuntimeObserver {
 public:
  using Clock = std::chrono::steady_clock;
  // How long the plots look back, in seconds.
  static constexpr double kPlotSeconds = 10;
  // Ticks a second: the most times one module is drawn again in a second.
  static constexpr int kTicksPerSecond = 30;
  // Events kept for streams that lag; one further behind starts again from a snapshot.
  static constexpr std::size_t kKeptEvents = 2048;

  // Device pixels of canvas (0, 0) on the editor's canvas, both ways.
  static constexpr double kEditorOrigin = 24;

  // `fixedOrigin`: canvas (0, 0) stays at kEditorOrigin (the editor's view); otherwise the
  // picture is fitted to the graph.
  ViewState(Runtime& runtime, RunMonitor& monitor, double scale, bool fixedOrigin = false);
  ViewState(const ViewState&) = delete;
  ViewState& operator=(const ViewState&) = delete;

  // Draws every module and link; host thread, before the run.
  void drawAll();

  // A page connects or goes. Any thread.
  void pageJoined();
  void pageLeft();
  int pages() const { return pages_.load(); }

  // The events after number `next`, as server-sent event text, waiting up to `timeout` for one;
  // `next` moves past what is returned. A `next` of 0, or one older than the events kept, gets
  // a snapshot first. "" when none came; once the view is closed, what was pushed before the
  // close and not yet returned, then "". Any thread.
  std::string waitEvents(std::uint64_t& next, std::chrono::milliseconds timeout);

  // Every 1/kTicksPerSecond s: posts the drawing of marked modules to the host thread, sends the
  // values gathered, and once a second the rates. Does nothing while no page is connected.
  // True when it had anything to draw or send. Ticker thread.
  bool tick(Clock::time_point now);
  // After a tick that had nothing: when still no value waits and no module is marked, the time
  // the next rates are due, and from now on the next broadcast or repaint calls the ticker's
  // wake (setTickerWake), once; so the ticker may sleep until then instead of ticking. Otherwise
  // nothing: the ticker ticks on. Ticker thread.
  std::optional<Clock::time_point> rest();
  // The ticker's wake, called on the broadcasting or repainting thread with this view's lock
  // held: it must not call back into the view. Set before the ticker starts.
  void setTickerWake(std::function<void()> wake) { tickerWake_ = std::move(wake); }

  // --- an edited graph (host thread) ---
  void moduleAdded(JModuleObj& module);
  void moduleRemoved(const JModuleObj* module, const std::string& name);
  void moduleChanged(JModuleObj& module, const std::string& oldName);
  // An edit is complete: draws what changed and sends it.
  void graphChanged();
  // The canvas's geometry now. Host thread.
  const CanvasView& canvasView() const { return view_; }

  // Adds an event of the page's stream. Any thread.
  void pushEvent(const std::string& event, const std::string& json);

  // "running", "stopping", ... shown on the page.
  void setRunState(const std::string& state);
  // The run is over: every page is told "ended" and waits for no more. Waits up to `timeout`
  // for each connected page to have been sent it (noteSent), so that a page learns it before
  // the server goes. Host thread, before close().
  void endRun(std::chrono::milliseconds timeout);
  // A stream has been sent the events from number `from` to before `to` (`from` 0: a snapshot
  // and what followed it). Connection threads.
  void noteSent(std::uint64_t from, std::uint64_t to);
  // Ends every wait and ignores what comes later.
  void close();
  bool closed() const { return closed_.load(); }

  // The text of an output's label: an integer in decimal, a block as its size and a short text
  // or hex preview ("28 B 01 00 00 00 …", "5 B \"hello\"").
  static std::string labelOf(const JLinkPayload& value);

  // What a label needs of a value: the integer, or a block's size and first bytes.
  struct Shown {
    static constexpr int kPreviewBytes = 8;
    bool isBlock = false;
    int integer = 0;
    int size = 0;
    char head[kPreviewBytes] = {};
    static Shown of(const JLinkPayload& value);
    std::string label() const;
  };

 private:
  struct Port {
    int port = 0;
    double x = 0, y = 0;
    int face = 2;
    std::string tag;
    std::string type;  // "integer", "bytes", "block": what the page says on hover
  };
  struct Face {
    std::string svg;
    JRect extent;
    std::vector<Port> inputs;
    std::vector<Port> outputs;
  };
  // One plotted quantity of one sensor of a module whose outputs are tagged x, y, z, azimuth,
  // elevation, roll (and "-2", ... for further sensors).
  struct Series {
    int sensor = 1;
    std::string quantity;
    std::deque<std::pair<double, int>> samples;  // (seconds since the start, value)
  };
  struct Watched {
    JModuleObj* module = nullptr;
    std::string name;
    std::atomic<bool> marked{false};
    Face face;                              // mutex_
    std::map<int, Shown> shown;             // mutex_: output -> its last value, for its label
    std::map<int, Series> series;           // mutex_: plotted output -> its series
  };
  struct Value {
    std::string module;  // its name at the broadcast
    int port = 0;
    bool plotted = false;  // an integer of a plotted output: every one is sent
    Shown shown;
    double time = 0;
  };
  // The "values" event's JSON for `values` (oldest first): each value of a plotted output, the
  // last of any other. Ticker thread, no lock needed.
  static std::string valuesJson(const std::vector<Value>& values);

  // mutex_ held, or on the host thread.
  Watched* find(const JModuleObj& module) const;
  std::unique_ptr<Watched> watchedOf(JModuleObj& module);
  void moduleRepainted(JModuleObj& module);
  // RuntimeObserver: broadcasts, forwarded by the monitor only while a page is connected.
  void broadcasted(JModuleObj& module, int port) override;
  // Host thread.
  void drawMarked();
  Face drawFace(Watched& watched);
  std::string drawLinks();
  // mutex_ held.
  // Calls the ticker's wake when it rests.
  void wakeRestingTickerLocked();
  void pushLocked(const std::string& event, const std::string& json);
  std::string snapshotLocked() const;
  std::string faceJsonLocked(const Watched& watched) const;
  double secondsSinceStart(Clock::time_point when) const;
  // The canvas's geometry for the graph as it is now.
  CanvasView fitted() const;

  Runtime& runtime_;
  RunMonitor& monitor_;
  CanvasView view_;
  const Clock::time_point started_ = Clock::now();
  // Changed on the host thread with mutex_ held; the host thread reads them without it.
  std::vector<std::unique_ptr<Watched>> watched_;
  std::unordered_map<const JModuleObj*, Watched*> index_;
  bool snapshotDue_ = false;  // host thread: an edit changed the canvas's size or the plots
  double scale_ = 1;
  bool fixedOrigin_ = false;

  std::mutex pagesMutex_;  // orders the first page's join against the last page's leaving
  std::atomic<int> pages_{0};
  std::atomic<bool> closed_{false};
  std::atomic<bool> drawPosted_{false};

  mutable std::mutex mutex_;
  std::condition_variable newEvent_;
  std::deque<std::pair<std::uint64_t, std::string>> events_;  // mutex_
  std::uint64_t nextEvent_ = 1;                               // mutex_
  std::string links_;                                         // mutex_
  std::vector<Value> pendingValues_;                          // mutex_
  bool tickerResting_ = false;                                // mutex_: rest() was called, no wake since
  std::function<void()> tickerWake_;
  std::vector<Value> takenValues_;                            // ticker thread: the last tick's, emptied
  std::string runState_ = "running";                          // mutex_
  std::uint64_t endedEvent_ = 0;                              // mutex_: the "ended" event, 0 before
  int pagesToldEnded_ = 0;                                    // mutex_
  Clock::time_point lastRates_;                               // ticker thread
  std::map<std::string, RunMonitor::Counts> lastCounts_;     // ticker thread: by module name
};

}  // namespace jhost
