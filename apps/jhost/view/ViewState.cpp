/*
 * Turns what happens in the running graph into one numbered queue of server-sent events, which
 * every page's stream reads at its own position. A repaint marks its module, tick posts a draw to
 * the runtime, and drawMarked queues the new faces and links. Broadcast values gather in
 * pendingValues_ until tick sends them as one "values" event. A stream that is new or has fallen
 * behind the kept events gets a snapshot of everything instead. mutex_ guards the queue and what
 * snapshots are made from; methods ending in Locked expect it to be held, and module code is
 * called without it.
 */
#include "ViewState.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string_view>
#include <unordered_set>

#include "JByteText.h"
#include "JException.h"
#include "JSvgWriter.h"

namespace jhost {

namespace {

using Json = nlohmann::json;

// Values gathered between two ticks beyond this are dropped, oldest first: a page is told what
// happened lately, not everything.
constexpr std::size_t kMostPendingValues = 20000;
constexpr double kLargestText = 12;

// The blank line ends the event. The JSON has to be a single line, since a line break inside it
// would end the data field; dump(-1) writes it that way.
std::string frame(const std::string& event, const std::string& json) {
  return "event: " + event + "\ndata: " + json + "\n\n";
}

// The sensor and quantity of a plotted output's tag: "x" is sensor 1's x, "roll-3" sensor 3's.
bool plotted(const std::string& tag, int* sensor, std::string* quantity) {
  // The whole tag must match and the sensor is one digit from 1 to 9, so "x-0" and "roll-10" are
  // not plotted.
  static const std::regex pattern("^(x|y|z|azimuth|elevation|roll)(?:-([1-9]))?$");
  std::smatch match;
  if (!std::regex_match(tag, match, pattern)) return false;
  *quantity = match[1];
  *sensor = match[2].matched ? std::stoi(match[2]) : 1;
  return true;
}

}  // namespace

// The monitor's counts at this moment are the baseline for the first rates. The repaint listener
// is added last, when the index can already find every module it may report. Nothing is drawn yet:
// the modules are left marked for drawAll or the next draw.
ViewState::ViewState(Runtime& runtime, RunMonitor& monitor, double scale, bool fixedOrigin)
    : runtime_(runtime), monitor_(monitor), scale_(scale), fixedOrigin_(fixedOrigin) {
  view_ = fitted();
  lastRates_ = started_;
  for (const RunMonitor::Counts& c : monitor.counts()) lastCounts_[c.name] = c;
  for (JModuleObj* module : monitor.modules()) {
    std::unique_ptr<Watched> watched = watchedOf(*module);
    index_[module] = watched.get();
    watched_.push_back(std::move(watched));
  }
  monitor.addRepaintListener([this](JModuleObj& module) { moduleRepainted(module); });
}

// Runs module code to read the tags, so apart from the constructor's use it is called before
// mutex_ is taken. The result starts out marked, which gets a new module its first face at the
// next draw.
std::unique_ptr<ViewState::Watched> ViewState::watchedOf(JModuleObj& module) {
  auto watched = std::make_unique<Watched>();
  watched->module = &module;
  watched->name = module.name();
  watched->marked = true;
  const int outputs = module.numOutputs;
  for (int port = 0; port < outputs; ++port) {
    std::string tag;
    Runtime::callModule(module, "outputTag", [&] { tag = module.outputTag(port).str(); });
    Series series;
    if (plotted(tag, &series.sensor, &series.quantity)) watched->series[port] = series;
  }
  // A plot needs at least a sensor's x and y.
  bool hasX = false, hasY = false;
  for (const auto& [port, series] : watched->series) {
    hasX = hasX || series.quantity == "x";
    hasY = hasY || series.quantity == "y";
  }
  // Tags "x", "y" and "roll" keep three series; "x" and "z" alone keep none, and the module's
  // values are then shown as labels only.
  if (!hasX || !hasY) watched->series.clear();
  return watched;
}

// Only registers the module; its face is drawn by the graphChanged that follows. Plots reach the
// pages in snapshots alone, so a module with series makes one due. A module that is already
// watched keeps its entry.
void ViewState::moduleAdded(JModuleObj& module) {
  std::unique_ptr<Watched> watched = watchedOf(module);
  if (!watched->series.empty()) snapshotDue_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (find(module) != nullptr) return;
  index_[&module] = watched.get();
  watched_.push_back(std::move(watched));
}

// The pointer is compared but not followed, and the name comes as an argument, so the module
// itself is not needed here. The index entry goes before the Watched it points to.
void ViewState::moduleRemoved(const JModuleObj* module, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = watched_.begin(); it != watched_.end(); ++it) {
    if ((*it)->module != module) continue;
    if (!(*it)->series.empty()) snapshotDue_ = true;
    index_.erase(module);
    watched_.erase(it);
    break;
  }
  pushLocked("removed", Json{{"name", name}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void ViewState::moduleChanged(JModuleObj& module, const std::string& oldName) {
  Watched* w = find(module);
  if (w == nullptr) return;
  std::unique_ptr<Watched> fresh = watchedOf(module);
  std::lock_guard<std::mutex> lock(mutex_);
  // The samples gathered so far live in the series, so they are kept as long as the number of
  // plotted outputs stays the same.
  if (fresh->series.size() != w->series.size()) {
    w->series = std::move(fresh->series);
    snapshotDue_ = true;
  }
  // Pages know a module by its name: the old one is withdrawn, the labels start empty, and the
  // mark set below has the face sent again under the new name.
  if (w->name != module.name()) {
    w->name = module.name();
    w->shown.clear();
    pushLocked("removed", Json{{"name", oldName}}.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  w->marked = true;
}

// Without a fixed origin the picture is fitted tightly around the modules. With one, the margin
// that fit chose is replaced: a width of 300 with dx 40 would become 280 if kEditorOrigin were 20.
// The lower limit of 1 keeps the size positive when everything lies left of or above the origin.
CanvasView ViewState::fitted() const {
  CanvasView view = CanvasRenderer::fit(runtime_, scale_);
  if (!fixedOrigin_) return view;
  // The same right and bottom edges, with the origin put back: a module left of or above
  // canvas (0, 0) lies outside the picture, as it does on the editor's page.
  view.width = std::max(1, static_cast<int>(std::ceil(view.width - view.dx + kEditorOrigin)));
  view.height = std::max(1, static_cast<int>(std::ceil(view.height - view.dy + kEditorOrigin)));
  view.dx = kEditorOrigin;
  view.dy = kEditorOrigin;
  return view;
}

// Works in a fixed order: the new view first, since faces and links are drawn through it, then the
// marked faces, then the links, and last a snapshot if one is due. With a fixed origin dx and dy
// do not change, so a change of size does not redraw the faces.
void ViewState::graphChanged() {
  if (closed_) return;
  const CanvasView now = fitted();
  const bool moved = now.dx != view_.dx || now.dy != view_.dy;
  const bool resized = now.width != view_.width || now.height != view_.height;
  if (moved || resized) {
    std::lock_guard<std::mutex> lock(mutex_);
    view_ = now;
    // Faces are drawn at the origin: only a new origin draws them all again. A new size alone
    // is the page's own business where the origin is fixed (the editor sizes its canvas).
    if (moved) {
      for (auto& w : watched_) w->marked = true;
    }
    // The width and height travel in the snapshot alone, so where the origin is not fixed a new
    // size needs one too.
    if (moved || !fixedOrigin_) snapshotDue_ = true;
  }
  drawMarked();
  std::string links = drawLinks();
  std::lock_guard<std::mutex> lock(mutex_);
  // drawMarked may have sent these links already, and the comparison then finds them equal. It
  // catches a link added or removed while no face was redrawn. A due snapshot carries links_
  // itself, which makes a separate event needless.
  if (links != links_) {
    links_ = std::move(links);
    if (!snapshotDue_) pushLocked("links", Json{{"svg", links_}}.dump());
  }
  if (snapshotDue_) pushLocked("snapshot", snapshotLocked());
  snapshotDue_ = false;
}

// After close nothing more is queued, so a last event such as "ended" has to be pushed before it.
void ViewState::pushEvent(const std::string& event, const std::string& json) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  pushLocked(event, json);
}

// The entries are held by unique_ptr, so the pointer stays good when watched_ grows and ends only
// with the removal of its module.
ViewState::Watched* ViewState::find(const JModuleObj& module) const {
  const auto it = index_.find(&module);
  return it == index_.end() ? nullptr : it->second;
}

double ViewState::secondsSinceStart(Clock::time_point when) const {
  return std::chrono::duration<double>(when - started_).count();
}

std::string ViewState::labelOf(const JLinkPayload& value) { return Shown::of(value).label(); }

// Copies no more than kPreviewBytes of a block, so a waiting value does not hold on to a large
// payload, while size still tells the full length.
ViewState::Shown ViewState::Shown::of(const JLinkPayload& value) {
  Shown shown;
  shown.integer = value.integer;
  if (!value.isBlock()) return shown;
  shown.isBlock = true;
  shown.size = value.bytes->size;
  std::copy_n(value.bytes->data, std::min(shown.size, kPreviewBytes), shown.head);  // the preview's characters
  return shown;
}

// The integer 12 gives 12, the three bytes abc give 3 B "abc", and an empty block gives 0 B with
// no preview. Unprintable bytes are written in hex. The three escaped bytes are an ellipsis in
// UTF-8, added when the block is longer than its preview.
std::string ViewState::Shown::label() const {
  if (!isBlock) return std::to_string(integer);
  const auto size = static_cast<std::size_t>(this->size);
  const auto previewed = static_cast<std::size_t>(kPreviewBytes);
  const std::string shown(head, std::min(size, previewed));
  const std::string more = size > previewed ? "\xE2\x80\xA6" : "";
  const std::string preview =
      jbytes::isPrintable(shown) ? "\"" + shown + more + "\"" : jbytes::toHex(shown, " ") + (more.empty() ? "" : " " + more);
  return std::to_string(size) + " B" + (size == 0 ? "" : " " + preview);
}

// Snapshots are made from the last drawn faces, so this has to run before the first page connects
// if that page is to see every module.
void ViewState::drawAll() {
  for (auto& w : watched_) w->marked = true;
  drawMarked();
}

// Calls the module's own code and therefore runs without mutex_; the caller stores the result
// under the lock. Positions are in device coordinates of view_, which is why a moved origin makes
// every face stale.
ViewState::Face ViewState::drawFace(Watched& w) {
  Face face;
  auto svg = std::make_shared<JSvgWriter>(kLargestText * view_.scale);
  CanvasRenderer::paintModule(*w.module, view_, JGraphics(svg));
  face.svg = svg->text();
  JModuleObj& module = *w.module;
  Runtime::callModule(module, "getIExtent", [&] { face.extent = module.getIExtent(view_.dx, view_.dy, view_.scale); });
  const int outputs = module.numOutputs;
  for (int port = 0; port < outputs; ++port) {
    Port p;
    p.port = port;
    // A link with one end missing lets the module answer for a port whether or not anything is
    // connected to it.
    JLinkObj probe(&module, port, nullptr, 0);
    Runtime::callModule(module, "outputPoint", [&] {
      const JFPoint point = view_.toDevice(module.outputPoint(port, probe));
      p.x = point.x;
      p.y = point.y;
      p.face = module.outputFace(port);
      p.tag = module.outputTag(port).str();
      p.type = JDataType::typeName(module.outputType(port));
    });
    face.outputs.push_back(p);
  }
  const int inputs = module.numInputs;
  for (int port = 0; port < inputs; ++port) {
    Port p;
    p.port = port;
    JLinkObj probe(nullptr, 0, &module, port);
    Runtime::callModule(module, "inputPoint", [&] {
      const JFPoint point = view_.toDevice(module.inputPoint(port, probe));
      p.x = point.x;
      p.y = point.y;
      p.face = module.inputFace(port);
      p.tag = module.inputTag(port).str();
      p.type = JDataType::typeName(module.inputType(port));
    });
    face.inputs.push_back(p);
  }
  return face;
}

std::string ViewState::drawLinks() {
  auto svg = std::make_shared<JSvgWriter>(kLargestText * view_.scale);
  CanvasRenderer::paintLinks(runtime_, view_, JGraphics(svg));
  return svg->text();
}

// Takes the lock separately for each face, so broadcasting threads and streams wait for the
// storing of a face but not for its drawing. After close it does nothing, which also covers a draw
// posted earlier that runs late.
void ViewState::drawMarked() {
  if (closed_) return;
  bool drew = false;
  for (auto& w : watched_) {
    if (!w->marked.exchange(false)) continue;  // cleared first: a repaint from now on marks again
    Face face = drawFace(*w);
    std::lock_guard<std::mutex> lock(mutex_);
    w->face = std::move(face);
    pushLocked("face", faceJsonLocked(*w));
    drew = true;
  }
  if (!drew) return;
  // A redrawn module may have moved its ports, and the links with them. They are sent only when
  // the drawing differs from the last one.
  std::string links = drawLinks();
  std::lock_guard<std::mutex> lock(mutex_);
  if (links == links_) return;
  links_ = std::move(links);
  pushLocked("links", Json{{"svg", links_}}.dump());
}

std::string ViewState::faceJsonLocked(const Watched& w) const {
  Json outputs = Json::array();
  for (const Port& p : w.face.outputs) {
    Json port = {{"port", p.port}, {"x", p.x}, {"y", p.y}, {"face", p.face}, {"tag", p.tag}, {"type", p.type}};
    const auto shown = w.shown.find(p.port);
    // The last label goes along with the face, so that a redrawn module keeps showing its value
    // before the next broadcast.
    if (shown != w.shown.end()) port["label"] = shown->second.label();
    outputs.push_back(std::move(port));
  }
  Json inputs = Json::array();
  for (const Port& p : w.face.inputs) {
    inputs.push_back({{"port", p.port}, {"x", p.x}, {"y", p.y}, {"face", p.face}, {"tag", p.tag}, {"type", p.type}});
  }
  const JRect& e = w.face.extent;
  // Names and tags may hold bytes that are not valid UTF-8; they are replaced, where the default
  // handling would throw.
  return Json{{"name", w.name},     {"svg", w.face.svg},  {"extent", {e.x, e.y, e.width, e.height}},
              {"outputs", outputs}, {"inputs", inputs}}
      .dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ViewState::snapshotLocked() const {
  Json modules = Json::array();
  Json plots = Json::array();
  for (const auto& w : watched_) {
    // Parsed back so that the face is nested as an object; appended as it is, it would become one
    // quoted string.
    modules.push_back(Json::parse(faceJsonLocked(*w)));
    if (w->series.empty()) continue;
    Json series = Json::array();
    for (const auto& [port, s] : w->series) {
      Json samples = Json::array();
      for (const auto& [t, v] : s.samples) samples.push_back({t, v});
      series.push_back({{"port", port}, {"sensor", s.sensor}, {"quantity", s.quantity}, {"samples", samples}});
    }
    plots.push_back({{"module", w->name}, {"series", series}});
  }
  // "t" is on the same clock as the samples' times, seconds since started_, so a page can place
  // the old samples relative to now.
  return Json{{"width", view_.width}, {"height", view_.height}, {"links", links_}, {"modules", modules},
              {"plots", plots}, {"state", runState_}, {"seconds", kPlotSeconds},
              {"t", secondsSinceStart(Clock::now())}}
      .dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Numbers rise by one and are not reused, so the front event's number shows a stream whether
// something it still needed has been dropped.
void ViewState::pushLocked(const std::string& event, const std::string& json) {
  events_.emplace_back(nextEvent_++, frame(event, json));
  while (events_.size() > kKeptEvents) events_.pop_front();
  newEvent_.notify_all();
}

// fetch_add returns the count before, so 0 means the first page: only then are broadcasts
// forwarded. pagesMutex_ keeps the count and the switch in step; otherwise a last page leaving as
// a new one joins could turn forwarding off after it was turned on.
void ViewState::pageJoined() {
  std::lock_guard<std::mutex> lock(pagesMutex_);
  if (pages_.fetch_add(1) == 0) monitor_.forwardBroadcasts(this);
}

void ViewState::pageLeft() {
  std::lock_guard<std::mutex> lock(pagesMutex_);
  // The count before was 1, so this was the last page, and broadcasts need not be forwarded until
  // another joins.
  if (pages_.fetch_sub(1) == 1) monitor_.forwardBroadcasts(nullptr);
}

// `next` is the stream's position, the number of the first event it has not had; 0 means a new
// stream. With events 5 to 9 kept, a stream at 7 gets 7, 8 and 9 at once and moves to 10, and one
// at 3 gets a snapshot and also moves to 10. A stream already at 10 waits, and gets an empty
// string if the timeout passes first.
std::string ViewState::waitEvents(std::uint64_t& next, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_) {
    // What came before the close (the run's end) is still told, once.
    std::string text;
    for (const auto& [number, event] : events_) {
      if (number >= next && next != 0) text += event;
    }
    // Moving on makes the next call return nothing, which is how the caller knows to end the
    // stream.
    next = nextEvent_;
    return text;
  }
  const std::uint64_t firstKept = events_.empty() ? nextEvent_ : events_.front().first;
  if (next == 0 || next < firstKept) {
    next = nextEvent_;
    return frame("snapshot", snapshotLocked());
  }
  newEvent_.wait_for(lock, timeout, [&] { return closed_ || nextEvent_ > next; });
  std::string text;
  for (const auto& [number, event] : events_) {
    if (number >= next) text += event;
  }
  next = nextEvent_;
  return text;
}

// Only marks the module: however many repaints come before the next draw, they cost one drawing.
void ViewState::moduleRepainted(JModuleObj& module) {
  std::lock_guard<std::mutex> lock(mutex_);
  Watched* w = find(module);
  if (w == nullptr) return;
  w->marked = true;
  wakeRestingTickerLocked();
}

// Clearing the flag first means one wake for each rest: a thousand broadcasts during one rest
// notify the ticker once. The wake is called with mutex_ held, so it must not call back into a
// method that takes it.
void ViewState::wakeRestingTickerLocked() {
  if (!tickerResting_) return;
  tickerResting_ = false;
  if (tickerWake_) tickerWake_();
}

// No value means that work is waiting and the ticker should go on. Otherwise it may sleep until
// the next rates are due, one second after the last. The check and the flag share one lock, so a
// repaint or broadcast comes either before the check, and is seen, or after the flag, and wakes
// the ticker.
std::optional<ViewState::Clock::time_point> ViewState::rest() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pendingValues_.empty()) return std::nullopt;
  for (const auto& w : watched_) {
    if (w->marked.load()) return std::nullopt;
  }
  tickerResting_ = true;
  return lastRates_ + std::chrono::seconds(1);
}

void ViewState::broadcasted(JModuleObj& module, int port) {
  // The cheap way out for a run nobody is looking at: no capture and no lock.
  if (pages_.load(std::memory_order_relaxed) == 0 || closed_) return;
  // The value as a link of this output would read it now, on this (the broadcasting) thread.
  JLinkObj probe(&module, port, nullptr, 0);
  JLinkPayload payload;
  const std::string failure = Runtime::callModule(module, "access", [&] { payload = LinkDelivery::capture(probe); });
  if (!failure.empty()) return;
  Value value;
  value.port = port;
  value.shown = Shown::of(payload);
  value.time = secondsSinceStart(Clock::now());
  // Taken only after the capture, which runs module code. The name is read under it because a
  // rename may change it at the same time.
  std::lock_guard<std::mutex> lock(mutex_);
  Watched* w = find(module);
  if (w == nullptr) return;
  value.module = w->name;
  w->shown[port] = value.shown;
  const auto plot = w->series.find(port);
  // Only integers can be plotted; a block sent from a plotted output is shown as a label. The
  // samples are kept apart from the pending values, for later snapshots.
  if (plot != w->series.end() && !value.shown.isBlock) {
    value.plotted = true;
    auto& samples = plot->second.samples;
    samples.emplace_back(value.time, value.shown.integer);
    while (!samples.empty() && samples.front().first < value.time - kPlotSeconds) samples.pop_front();
  }
  pendingValues_.push_back(std::move(value));
  if (pendingValues_.size() > kMostPendingValues) {
    // Value 20001 drops the oldest 10000 and leaves 10001. Dropping half at a time means the
    // costly erase at the front comes once in about 10000 values, not with each one.
    pendingValues_.erase(pendingValues_.begin(), pendingValues_.begin() + kMostPendingValues / 2);
  }
  wakeRestingTickerLocked();
}

namespace {

// Borrows the module name from the value it was made from, so a key is good only while that list
// of values stays unchanged.
struct OutputKey {
  std::string_view module;
  int port;
  bool operator==(const OutputKey& other) const { return port == other.port && module == other.module; }
};
struct OutputKeyHash {
  std::size_t operator()(const OutputKey& key) const {
    return std::hash<std::string_view>()(key.module) * 31 + static_cast<std::size_t>(key.port);
  }
};

// Writes the shortest digits that read back as the same number, with a point whatever the locale,
// as JSON needs. That takes at most 24 characters, so the buffer is large enough.
void appendNumber(std::string& text, double number) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text.append(digits, end);
}

void appendNumber(std::string& text, int number) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text.append(digits, end);
}

}  // namespace

// Written as text: a tick may carry thousands of values, and a JSON object per value cost the
// ticker thread more than the rest of the view together.
std::string ViewState::valuesJson(const std::vector<Value>& values) {
  // The last value of each output not plotted; each sample of a plotted one.
  std::vector<bool> kept(values.size(), true);
  std::unordered_set<OutputKey, OutputKeyHash> seen;
  // Runs backwards, so the first insert for an output is its latest value and the earlier ones
  // fail to insert. If an unplotted output sent 1 and then 2, only 2 is kept; the second pass then
  // writes what is left in the order of broadcasting.
  for (std::size_t i = values.size(); i-- > 0;) {
    if (values[i].plotted) continue;
    kept[i] = seen.insert({values[i].module, values[i].port}).second;
  }
  std::string text = "{\"values\":[";
  const std::string* lastName = nullptr;
  std::string quotedName;
  bool first = true;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!kept[i]) continue;
    const Value& v = values[i];
    // Values often come in runs from one module, so its name is quoted once and used again until
    // another name turns up.
    if (lastName == nullptr || *lastName != v.module) {
      quotedName = Json(v.module).dump(-1, ' ', false, Json::error_handler_t::replace);
      lastName = &v.module;
    }
    text += first ? "{\"label\":" : ",{\"label\":";
    first = false;
    if (v.shown.isBlock) {
      text += Json(v.shown.label()).dump(-1, ' ', false, Json::error_handler_t::replace);
    } else {
      // The label is text even for a number, and "v" below carries the number itself. Value 7 from
      // port 0 of "gain" at 1.5 s becomes {"label":"7","m":"gain","p":0,"t":1.5,"v":7}; a block
      // has no "v".
      text += '"';
      appendNumber(text, v.shown.integer);
      text += '"';
    }
    text += ",\"m\":";
    text += quotedName;
    text += ",\"p\":";
    appendNumber(text, v.port);
    text += ",\"t\":";
    appendNumber(text, v.time);
    if (!v.shown.isBlock) {
      text += ",\"v\":";
      appendNumber(text, v.shown.integer);
    }
    text += '}';
  }
  text += "]}";
  return text;
}

// Returns whether it had anything to send or draw; false lets the ticker ask rest() how long it
// may sleep.
bool ViewState::tick(Clock::time_point now) {
  if (closed_ || pages_.load() == 0) return false;
  bool anyMarked = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& w : watched_) anyMarked = anyMarked || w->marked.load();
    takenValues_.swap(pendingValues_);  // both keep their room
  }
  // At most one draw waits on the host thread, however many ticks pass before it runs. The posted
  // call clears the flag before drawing, so a module marked during the draw gets another one
  // posted.
  if (anyMarked && !drawPosted_.exchange(true)) {
    runtime_.post([this] {
      drawPosted_ = false;
      drawMarked();
    });
  }
  // Made outside the lock, which the broadcasting threads take.
  const std::string values = takenValues_.empty() ? std::string() : valuesJson(takenValues_);
  takenValues_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!values.empty()) pushLocked("values", values);
  const double since = std::chrono::duration<double>(now - lastRates_).count();
  // Rates go out at most once a second; a tick in between ends here.
  if (since < 1.0) return anyMarked || !values.empty();
  const std::vector<RunMonitor::Counts> counts = monitor_.counts();
  Json rates = Json::object();
  std::map<std::string, RunMonitor::Counts> now_counts;
  for (const RunMonitor::Counts& c : counts) {
    now_counts[c.name] = c;
    const auto last = lastCounts_.find(c.name);
    // A module without an earlier count, or whose count went down because it is counted afresh, is
    // left out until the next round gives it a baseline. Otherwise 100 values before and 150 now
    // over 1.25 s make 40 a second.
    if (last == lastCounts_.end() || c.valuesIn < last->second.valuesIn || c.valuesOut < last->second.valuesOut) continue;
    rates[c.name] = {(c.valuesIn - last->second.valuesIn) / since, (c.valuesOut - last->second.valuesOut) / since};
  }
  lastCounts_ = std::move(now_counts);
  lastRates_ = now;
  pushLocked("rates", Json{{"t", secondsSinceStart(now)}, {"state", runState_}, {"modules", rates}}.dump());
  return true;
}

void ViewState::setRunState(const std::string& state) {
  std::lock_guard<std::mutex> lock(mutex_);
  runState_ = state;
  // Carries the new state with no rates in it, so the pages learn of it without waiting for the
  // next second.
  pushLocked("rates", Json{{"t", secondsSinceStart(Clock::now())}, {"state", runState_}, {"modules", Json::object()}}.dump());
}

void ViewState::endRun(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  runState_ = "ended";
  pushLocked("rates", Json{{"t", secondsSinceStart(Clock::now())}, {"state", runState_}, {"modules", Json::object()}}.dump());
  // The number of the event just queued, by which noteSent recognises the write that carried it.
  endedEvent_ = nextEvent_ - 1;
  pagesToldEnded_ = 0;
  // The wait releases mutex_, so the streams can fetch the event and report it sent. With no page
  // connected it returns at once, and a page that does not answer holds it up for no longer than
  // the timeout.
  newEvent_.wait_for(lock, timeout, [&] { return pagesToldEnded_ >= pages_.load(); });
}

void ViewState::noteSent(std::uint64_t from, std::uint64_t to) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The stream's events before `from` were sent earlier: it is counted in the one write that
  // carried the "ended" event (a snapshot taken after it carries the state too).
  if (endedEvent_ == 0 || from > endedEvent_ || to <= endedEvent_) return;
  ++pagesToldEnded_;
  newEvent_.notify_all();
}

// Wakes every waiting stream. Each then gets the events it has not had, and after that an empty
// answer that ends it.
void ViewState::close() {
  monitor_.forwardBroadcasts(nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  newEvent_.notify_all();
}

}  // namespace jhost
