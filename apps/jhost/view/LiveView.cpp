/*
 * Serves the page's files and an endless event stream over HTTP, with ViewState supplying the
 * events. The constructor draws the canvas, sets the routes and binds the port before it starts
 * any thread, so a failed bind throws with nothing to join. One thread then listens and another
 * calls ViewState::tick at a steady rate. Stopping goes in a fixed order: close the state so that
 * streams end, join the ticker, then stop and join the server.
 */
#include "LiveView.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Runtime.h"
#include "ViewPage.h"
#include "ViewState.h"

namespace {

// A stream that has nothing to say sends a comment this often, so that a page that went away
// is noticed and its thread freed.
constexpr auto kKeepAlive = std::chrono::seconds(5);
// The longest a stream waits for events before it checks again whether the view closed or the page
// went away.
constexpr auto kWaitSlice = std::chrono::milliseconds(250);
constexpr double kViewScale = 1.5;

class LiveViewServer : public LiveView {
 public:
  LiveViewServer(Runtime& runtime, RunMonitor& monitor, const std::string& address, int port)
      : state_(runtime, monitor, kViewScale) {
    state_.drawAll();
    routes();
    // Both ways of binding are brought to one result: the bound port, or a negative number on
    // failure.
    const int bound = port == 0 ? server_.bind_to_any_port(address) : (server_.bind_to_port(address, port) ? port : -1);
    if (bound < 0) {
      throw LiveViewError("--view: cannot serve on " + address + ":" + std::to_string(port) +
                          " (in use, or not an address of this machine): give another PORT or ADDRESS:PORT");
    }
    url_ = "http://" + (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" +
           std::to_string(bound) + "/";
    serverThread_ = std::thread([this] { server_.listen_after_bind(); });
    ticker_ = std::thread([this] { tickerLoop(); });
  }

  ~LiveViewServer() override { stop(); }

  std::string url() const override { return url_; }
  ViewState& state() override { return state_; }

  void stop() override {
    // The exchange makes a second call do nothing, such as the destructor's after an explicit
    // stop().
    if (stopped_.exchange(true)) return;
    state_.close();
    {
      // The flag is set under the mutex so that the ticker cannot miss it between testing it and
      // going to sleep.
      std::lock_guard<std::mutex> lock(tickerMutex_);
      tickerStop_ = true;
    }
    tickerWake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    server_.stop();
    if (serverThread_.joinable()) serverThread_.join();
  }

 private:
  void routes() {
    for (const ViewPageFile& file : viewPageFiles()) {
      const std::string path = file.name == "index.html" ? "/" : "/" + file.name;
      server_.Get(path, [file](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(file.text, file.type);
      });
    }
    server_.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      // Each stream has its own position, shared by the copies of the provider. Starting at 0
      // makes its first event a snapshot.
      auto next = std::make_shared<std::uint64_t>(0);
      auto quietSince = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
      // Paired with pageLeft() in the callback that runs when the response is released, so the
      // page count falls again however the stream ends.
      state_.pageJoined();
      res.set_chunked_content_provider(
          "text/event-stream",
          [this, next, quietSince](std::size_t, httplib::DataSink& sink) {
            if (state_.closed()) return false;
            const std::string events = state_.waitEvents(*next, kWaitSlice);
            const auto now = std::chrono::steady_clock::now();
            if (!events.empty()) {
              *quietSince = now;
              return sink.write(events.data(), events.size());
            }
            if (now - *quietSince >= kKeepAlive) {
              *quietSince = now;
              static const std::string comment = ": still here\n\n";
              return sink.write(comment.data(), comment.size());
            }
            // Returning true with nothing written has the server call the provider again; false
            // ends the stream.
            return !state_.closed() && sink.is_writable();
          },
          [this](bool) { state_.pageLeft(); });
    });
  }

  void tickerLoop() {
    const auto period = std::chrono::microseconds(1000000 / ViewState::kTicksPerSecond);
    std::unique_lock<std::mutex> lock(tickerMutex_);
    auto next = std::chrono::steady_clock::now();
    while (!tickerStop_) {
      // The deadline moves by a fixed period from the last deadline, not from now, so the time
      // tick() takes does not slow the rate.
      next += period;
      tickerWake_.wait_until(lock, next, [this] { return tickerStop_; });
      if (tickerStop_) return;
      // tick() runs unlocked, so stop() can set the flag meanwhile.
      lock.unlock();
      state_.tick(std::chrono::steady_clock::now());
      lock.lock();
    }
  }

  ViewState state_;
  httplib::Server server_;
  std::string url_;
  std::thread serverThread_;
  std::atomic<bool> stopped_{false};

  std::mutex tickerMutex_;
  std::condition_variable tickerWake_;
  bool tickerStop_ = false;  // tickerMutex_
  std::thread ticker_;
};

}  // namespace

std::unique_ptr<LiveView> LiveView::open(Runtime& runtime, RunMonitor& monitor, const std::string& where) {
  std::string address;
  int port = 0;
  parseViewAddress(where, &address, &port);
  return std::make_unique<LiveViewServer>(runtime, monitor, address, port);
}
