#include "LiveView.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "AccessGuard.h"
#include "ConnectionThreads.h"
#include "EditRoutes.h"
#include "EditedView.h"
#include "ExclusiveListener.h"
#include "GraphEditor.h"
#include "HostCalls.h"
#include "MessageLog.h"
#include "Runtime.h"
#include "ServerThread.h"
#include "ViewPage.h"
#include "ViewState.h"

namespace jhost {

namespace {

// A stream that has nothing to say sends a comment this often, so that a page that went away
// is noticed and its thread freed. Its thread sleeps until an event comes or this time passes:
// it has no other cause to wake, as the view's close ends the wait at once.
constexpr auto kKeepAlive = std::chrono::seconds(5);
constexpr double kViewScale = 1.5;
// Connections served at once: each open page holds one for its event stream and one or two for
// its requests; a few pages' worth, so that they cannot starve one another.
constexpr std::size_t kServerThreads = 32;
// A connection thread with nothing to do for this long ends.
constexpr auto kIdleThreadEnd = std::chrono::seconds(5);
// How long a kept-alive connection waits for its next request. The library looks at an idle
// connection every 10 ms (and sleeps 1 ms between), about 90 wake-ups a second, for as long as
// this lasts: a second covers a page's requests close together, and a new connection on
// loopback costs a browser a fraction of a millisecond.
constexpr time_t kKeepAliveSeconds = 1;
// How long the end of a run waits for its pages to be told.
constexpr auto kTellEnded = std::chrono::milliseconds(500);

class LiveViewServer : public LiveView {
 public:
  LiveViewServer(Runtime& runtime, RunMonitor& monitor, const std::string& address, int port,
                 const LiveViewEditing* editing)
      : state_(runtime, monitor, kViewScale, editing != nullptr && editing->editor != nullptr),
        edited_(state_, monitor, runtime, editing != nullptr ? editing->catalog : nullptr),
        calls_(runtime),
        editRoutes_(runtime, state_, editing, calls_) {
    state_.drawAll();
    if (editing != nullptr && editing->editor != nullptr) {
      editor_ = editing->editor;
      editor_->setObserver(&edited_);
    }
    if (editing != nullptr && editing->messages != nullptr) {
      messages_ = editing->messages;
      messages_->setListener([this](const MessageLog::Message& m) {
        state_.pushEvent("message", MessageLog::toJson(m).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
      });
    }
    // A second program asking for this port is refused: never SO_REUSEPORT.
    server_.set_socket_options([](socket_t socket) { prepareExclusiveListener(static_cast<std::intptr_t>(socket)); });
    server_.set_payload_max_length(EditRoutes::kMaxBody);
    // Threads made as connections come, not the library's pool made full at start-up (the
    // machine's cores, at least 8, too few for several pages and all idle without one).
    server_.new_task_queue = [] { return new ConnectionThreads(kServerThreads, kIdleThreadEnd); };
    server_.set_keep_alive_timeout(kKeepAliveSeconds);
    // Every answer leaves at once: with Nagle's rule a short answer on a kept-alive connection
    // waited some 40 ms for the browser's delayed acknowledgement of the one before.
    server_.set_tcp_nodelay(true);
    const int bound = port == 0 ? server_.bind_to_any_port(address) : (server_.bind_to_port(address, port) ? port : -1);
    if (bound < 0) {
      const std::string why = port == 0 ? "" : listenRefusal(address, port);
      if (why.find("is in use") != std::string::npos) throw LiveViewError(why + ": give another PORT, or 0 for a free one");
      throw LiveViewError("--view: cannot serve on " + address + ":" + std::to_string(port) +
                          (why.empty() ? " (not an address of this machine?)" : " (" + why + ")") +
                          ": give another PORT or ADDRESS:PORT");
    }
    guard_ = std::make_unique<AccessGuard>(AccessGuard::randomToken(), address, bound);
    routes();
    editRoutes_.install(server_);
    url_ = "http://" + (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" +
           std::to_string(bound) + "/?token=" + guard_->token();
    state_.setTickerWake([this] { wakeTicker(); });
    serverThread_ = std::make_unique<ServerThread>(server_);
    ticker_ = std::thread([this] { tickerLoop(); });
  }

  ~LiveViewServer() override {
    stop();
    if (editor_ != nullptr) editor_->setObserver(nullptr);
    if (messages_ != nullptr) messages_->setListener(nullptr);
  }

  std::string url() const override { return url_; }
  ViewState& state() override { return state_; }

  void stop() override {
    if (stopped_.exchange(true)) return;
    calls_.cancel();
    state_.pushEvent("ended", "{}");
    // Every page is told the run is over (the live page by its state), and stops waiting for a
    // stream that will not come back.
    state_.endRun(kTellEnded);
    state_.close();
    {
      std::lock_guard<std::mutex> lock(tickerMutex_);
      tickerStop_ = true;
    }
    tickerWake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    if (serverThread_) serverThread_->stop();
  }

 private:
  // Every request passes the guard first; one that brings the token in its address gets the
  // cookie, and the page itself is then loaded again without the token in its address.
  void guardRequests() {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      AccessGuard::Request asked;
      asked.host = req.get_header_value("Host");
      asked.hasOrigin = req.has_header("Origin");
      asked.origin = req.get_header_value("Origin");
      asked.cookie = req.get_header_value("Cookie");
      asked.queryToken = req.get_param_value("token");
      asked.headerToken = req.get_header_value("X-Jhost-Token");
      const AccessGuard::Verdict verdict = guard_->check(asked);
      if (!verdict.allowed) {
        res.status = 403;
        res.set_header("Cache-Control", "no-store");
        res.set_content("403 forbidden: " + verdict.reason + "\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (!verdict.setCookie) return httplib::Server::HandlerResponse::Unhandled;
      res.set_header("Set-Cookie", guard_->cookie());
      if (req.method == "GET" && req.path == "/") {
        res.status = 303;
        res.set_header("Location", "/");
        res.set_header("Cache-Control", "no-store");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }

  void routes() {
    guardRequests();
    for (const ViewPageFile& file : viewPageFiles()) {
      const std::string path = file.name == "index.html" ? "/" : "/" + file.name;
      server_.Get(path, [file](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(file.text, file.type);
      });
    }
    server_.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      auto next = std::make_shared<std::uint64_t>(0);
      auto quietSince = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
      state_.pageJoined();
      wakeTicker();
      res.set_chunked_content_provider(
          "text/event-stream",
          [this, next, quietSince](std::size_t, httplib::DataSink& sink) {
            // The events of a closed view (its "ended" last) still go out; then the stream ends.
            const std::uint64_t from = *next;
            const std::string events = state_.waitEvents(*next, kKeepAlive);
            if (events.empty() && state_.closed()) return false;
            const auto now = std::chrono::steady_clock::now();
            if (!events.empty()) {
              *quietSince = now;
              const bool written = sink.write(events.data(), events.size());
              if (written) state_.noteSent(from, *next);
              return written;
            }
            if (now - *quietSince >= kKeepAlive) {
              *quietSince = now;
              static const std::string comment = ": still here\n\n";
              return sink.write(comment.data(), comment.size());
            }
            return !state_.closed() && sink.is_writable();
          },
          [this](bool) { state_.pageLeft(); });
    });
  }

  // The ticker sends what the pages show. While no page is connected it has nothing to send and
  // sleeps until one comes (wakeTicker); after a tick that had nothing, it sleeps until a
  // broadcast or a repaint gives it something (the view calls wakeTicker) or the next rates are
  // due. So an idle graph costs it a wake-up a second with a page open, none without.
  void tickerLoop() {
    const auto period = std::chrono::microseconds(1000000 / ViewState::kTicksPerSecond);
    std::unique_lock<std::mutex> lock(tickerMutex_);
    auto next = std::chrono::steady_clock::now();
    while (!tickerStop_) {
      if (state_.pages() == 0) {
        tickerWake_.wait(lock, [this] { return tickerStop_ || state_.pages() > 0; });
        next = std::chrono::steady_clock::now();
        continue;
      }
      next += period;
      tickerWake_.wait_until(lock, next, [this] { return tickerStop_; });
      if (tickerStop_) return;
      tickerWoken_ = false;
      lock.unlock();
      const bool sent = state_.tick(std::chrono::steady_clock::now());
      const auto restUntil = sent ? std::nullopt : state_.rest();
      lock.lock();
      if (!restUntil) continue;
      tickerWake_.wait_until(lock, *restUntil, [this] { return tickerStop_ || tickerWoken_ || state_.pages() == 0; });
      next = std::chrono::steady_clock::now();
    }
  }

  // Any thread; the view calls it with its own lock held, so it takes the ticker's lock only.
  void wakeTicker() {
    {
      std::lock_guard<std::mutex> lock(tickerMutex_);
      tickerWoken_ = true;
    }
    tickerWake_.notify_all();
  }

  ViewState state_;
  EditedView edited_;
  HostCalls calls_;
  EditRoutes editRoutes_;
  GraphEditor* editor_ = nullptr;
  MessageLog* messages_ = nullptr;
  std::unique_ptr<AccessGuard> guard_;  // set once bound, before the server's threads start
  httplib::Server server_;
  std::string url_;
  std::unique_ptr<ServerThread> serverThread_;  // set once bound, after the routes
  std::atomic<bool> stopped_{false};

  std::mutex tickerMutex_;
  std::condition_variable tickerWake_;
  bool tickerStop_ = false;   // tickerMutex_
  bool tickerWoken_ = false;  // tickerMutex_: a page came, or something to send after a rest
  std::thread ticker_;
};

}  // namespace

std::unique_ptr<LiveView> LiveView::open(Runtime& runtime, RunMonitor& monitor, const std::string& where,
                                         const LiveViewEditing* editing) {
  std::string address;
  int port = 0;
  parseViewAddress(where, &address, &port);
  return std::make_unique<LiveViewServer>(runtime, monitor, address, port, editing);
}

}  // namespace jhost
