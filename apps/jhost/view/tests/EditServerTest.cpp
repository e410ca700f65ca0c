// The editor's server over HTTP on loopback, as a page (or another site) asks it: who may ask,
// edits that reach the running graph and every page's event stream, refusals that change
// nothing, and the read-only view of `jhost run --view`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "GraphEditor.h"
#include "GraphFile.h"
#include "EditorFolder.h"
#include "GraphModel.h"
#include "JDebugChannel.h"
#include "JTestSupport.h"
#include "LiveView.h"
#include "MessageLog.h"
#include "PluginLoader.h"
#include "RunMonitor.h"
#include "Runtime.h"
#include "TemporaryFolder.h"

using namespace jhost;

namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;
using std::chrono::milliseconds;

// The switch feeds the clock and the clock feeds the printer. Tests lean on three details: the
// clock comes first, so modules[0] is the clock; its period is 20, not the class default of 100;
// and links may be written by tag here, though the server describes them by port number.
const char* const kGraph = R"({"format": "jhost-graph", "version": 1,
  "modules": [{"name": "clock", "class": "JTimerObj", "position": [10, 20], "content": {"period": 20}},
              {"name": "switch", "class": "JToggleObj", "position": [10, 120], "content": {"value": 1}},
              {"name": "out", "class": "JPrinterObj", "position": [200, 20], "content": {"prefix": "seen"}}],
  "links": [{"from": "switch.value", "to": "clock.0"}, {"from": "clock.0", "to": "out.int-0"}]})";

// The graph running on a host thread of its own with the editor's server (or, `editable`
// false, the read-only view), as jhost edit and jhost run --view serve it.
class ServedGraph {
 public:
  // Returns only once the host thread has handed over the view's address, so a test can send
  // requests straight away. The port and the token are known only from that address.
  explicit ServedGraph(bool editable = true) : folder_("jhost-served") {
    // A function-local static: the plugins are loaded by the first ServedGraph of the process and
    // the result is kept, so later ones repeat the check but not the loading.
    static const bool loaded = [] {
      std::vector<std::string> errors;
      PluginLoader::loadFolder(JHOST_PLUGIN_FOLDER, &errors);
      return errors.empty();
    }();
    EXPECT_TRUE(loaded);
    std::promise<std::string> ready;
    std::future<std::string> url = ready.get_future();
    // Runtime, monitor, editor and view live on this thread's stack: they are built, run and torn
    // down here, while the test's own thread talks to them over HTTP.
    host_ = std::thread([this, editable, &ready] {
      Runtime runtime;
      runtime_ = &runtime;
      std::unique_ptr<RunMonitor> monitor;
      std::unique_ptr<GraphEditor> editor;
      std::unique_ptr<LiveView> view;
      // Learning the classes restores modules beyond their ranges: what they say is no news.
      JDebugChannel::capture([](const std::string&, const std::string&) {});
      const ClassCatalog catalog = ClassCatalog::learn();
      JDebugChannel::toStderr();
      try {
        GraphFile::loadText(kGraph, "graph.json", runtime);
        monitor = std::make_unique<RunMonitor>(runtime);
        editor = std::make_unique<GraphEditor>(runtime, EditorFolder(folder_.folder()), "graph.json");
        // The editor is built in both cases; passing a null pointer instead of `editing` is what
        // makes the view read-only. Port 0 in the address lets the system pick a free port, so
        // tests running side by side do not collide.
        LiveViewEditing editing{editor.get(), &catalog, &messages_};
        view = LiveView::open(runtime, *monitor, "127.0.0.1:0", editable ? &editing : nullptr);
      } catch (const std::exception&) {
        ready.set_exception(std::current_exception());
        return;
      }
      // Attached before the address is handed out, so the monitor already observes the run when
      // the first request comes in.
      runtime.setObserver(monitor.get());
      ready.set_value(view->url());
      while (!stop_) runtime.runFor(milliseconds(20));
      // The order matters: the view stops before the modules it shows are removed, and the
      // observer is detached last because the monitor, declared after the runtime, is destroyed
      // before it and would leave the runtime with a dangling pointer.
      view->stop();
      for (const std::string& name : runtime.moduleNames()) runtime.remove(name);
      runtime.setObserver(nullptr);
    });
    const std::string address = url.get();
    std::smatch match;
    // The whole address must match: group 1 is the port, group 2 the token of 32 lower-case hex
    // digits. The match holds iterators into `address`, which therefore has to be a named string
    // that outlives it.
    const bool parsed = std::regex_match(address, match, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/\\?token=([0-9a-f]{32})"));
    EXPECT_TRUE(parsed) << address;
    port_ = std::stoi(match[1]);
    token_ = match[2];
  }
  ~ServedGraph() {
    // The host thread looks at this flag between slices of 20 ms, so the join waits for the
    // current slice and the teardown after it.
    stop_ = true;
    host_.join();
  }

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  MessageLog& messages() { return messages_; }
  const jtest::TemporaryFolder& folder() const { return folder_; }

  // A client that sends the token as the page's cookie would.
  httplib::Headers page() const { return {{"Cookie", "jhost_token=" + token_}}; }
  // Empty `headers` stand for the page's cookie. A test that wants to ask without a token must
  // therefore pass some other header, as the X-Nothing entries below do. A new client per call
  // means no connection is carried over from one request to the next.
  httplib::Result post(const std::string& path, const std::string& body, httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", port_);
    if (headers.empty()) headers = page();
    return client.Post(path.c_str(), headers, body, "application/json");
  }
  httplib::Result get(const std::string& path, httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", port_);
    if (headers.empty()) headers = page();
    return client.Get(path.c_str(), headers);
  }
  // The graph as /api/graph describes it now. A status other than 200 is recorded as a failure
  // without ending the test; with no answer at all the result is a null value.
  Json graph() {
    auto res = get("/api/graph");
    EXPECT_TRUE(res && res->status == 200);
    return res ? Json::parse(res->body) : Json();
  }

 private:
  jtest::TemporaryFolder folder_;
  MessageLog messages_;
  std::atomic<bool> stop_{false};
  // Started in the constructor's body, when all members exist, and joined in the destructor's
  // body, before any is destroyed; the thread uses folder_, messages_ and stop_.
  std::thread host_;
  Runtime* runtime_ = nullptr;
  int port_ = 0;
  std::string token_;
};

// Answers a copy, so it stays valid when the caller fetches the graph again, and a null value when
// no module has the name; the tests use is_null() to see that a module is gone.
Json moduleNamed(const Json& graph, const std::string& name) {
  for (const Json& m : graph["modules"]) {
    if (m["name"] == name) return m;
  }
  return Json();
}

TEST(EditServer, AnEditReachesTheRunningGraphAndUndoTakesItBack) {
  ServedGraph served;
  // Three operations in one request make one revision and one undo step. The added module is given
  // no name, yet the link after it already uses the one the server derives, "toggle", so the
  // operations take effect in the order written.
  auto res = served.post("/api/edit", R"({"ops":[{"op":"add","class":"JToggleObj","x":300,"y":200},
      {"op":"link","from":"toggle.value","to":"out.int-0"},
      {"op":"set","name":"clock","properties":{"period":75}}]})");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const Json reply = Json::parse(res->body);
  EXPECT_EQ(reply["names"], Json::array({"toggle"}));
  EXPECT_EQ(reply["revision"], 1);

  Json graph = served.graph();
  EXPECT_TRUE(graph["editable"].get<bool>());
  EXPECT_TRUE(graph["dirty"].get<bool>());
  EXPECT_EQ(graph["file"], "graph.json");
  const Json toggle = moduleNamed(graph, "toggle");
  ASSERT_FALSE(toggle.is_null());
  EXPECT_EQ(toggle["x"], 300);
  EXPECT_EQ(toggle["outputs"][0]["tag"], "value");
  EXPECT_TRUE(toggle["outputs"][0]["x"].is_number());
  // Sent by tag, described by number: "toggle.value" comes back as "toggle.0" and "out.int-0" as
  // "out.0".
  EXPECT_THAT(graph["links"].dump(), HasSubstr(R"({"from":"toggle.0","to":"out.0"})"));
  const Json clock = moduleNamed(graph, "clock");
  EXPECT_EQ(clock["properties"][0]["key"], "period");
  EXPECT_EQ(clock["properties"][0]["value"], 75);
  EXPECT_EQ(clock["properties"][0]["default"], 100);

  res = served.post("/api/undo", "");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  graph = served.graph();
  // A single undo takes back all three operations: the toggle is gone and the period is 20 again,
  // the value the graph was loaded with rather than the default of 100.
  EXPECT_TRUE(moduleNamed(graph, "toggle").is_null());
  EXPECT_EQ(moduleNamed(graph, "clock")["properties"][0]["value"], 20);
  res = served.post("/api/undo", "");
  // The one edit was the only step in the history; loading the graph does not count as one.
  EXPECT_EQ(res->status, 409);
  EXPECT_THAT(res->body, HasSubstr("nothing to undo"));
}

TEST(EditServer, ARefusedEditIs409AndAMalformedOne400AndNeitherChangesAnything) {
  ServedGraph served;
  // Compared as text at the end, so a half-applied edit shows wherever it left a trace. This works
  // only while the description holds nothing that changes by itself as the timer runs.
  const std::string before = served.graph().dump();
  struct Case {
    const char* body;
    int status;
    const char* says;
  };
  // 409 is for a well-formed request that the graph refuses, 400 for a body that cannot be read as
  // operations. In the first case the add alone would succeed; the failing remove after it must
  // undo the add as well.
  const Case cases[] = {
      {R"({"ops":[{"op":"add","class":"JTimerObj","x":0,"y":0},{"op":"remove","name":"gone"}]})", 409, "no module named 'gone'"},
      {R"({"ops":[{"op":"link","from":"clock.0","to":"switch.9"}]})", 409, "no input '9'"},
      {R"({"ops":[{"op":"set","name":"clock","properties":{"period":-4}}]})", 409, "out of range"},
      {R"({"ops":[{"op":"add","class":"JTimerObj"}]})", 400, "ops[0].x: missing"},
      {"not json", 400, "not JSON"},
      {R"({"ops":[{"op":"add","class":"JRecorderObj","x":0,"y":0,"properties":{"file":"/tmp/out.jhrec"}}]})", 409,
       "outside the graph's folder"},
  };
  for (const Case& c : cases) {
    auto res = served.post("/api/edit", c.body);
    ASSERT_TRUE(res) << c.body;
    EXPECT_EQ(res->status, c.status) << c.body << ": " << res->body;
    EXPECT_THAT(res->body, HasSubstr(c.says)) << c.body;
    EXPECT_EQ(Json::parse(res->body)["ok"], false);
  }
  // 2 << 20 is 2,097,152 spaces, twice the limit. Spaces alone are not JSON either, so a 413
  // instead of a 400 shows that the size is judged before the content.
  auto big = served.post("/api/edit", std::string(2 << 20, ' '));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413) << "a body over 1 MiB";
  EXPECT_EQ(served.graph().dump(), before);
}

TEST(EditServer, RefusesWhoeverMayNotAskAndChangesNothing) {
  ServedGraph served;
  const std::string before = served.graph().dump();
  // An edit that would succeed if it got through: the clock exists, so a request let in by mistake
  // shows in the comparison at the end.
  const std::string edit = R"({"ops":[{"op":"remove","name":"clock"}]})";
  const std::string cookie = "jhost_token=" + served.token();
  struct Case {
    const char* what;
    httplib::Headers headers;
    const char* says;
  };
  // The first three cases lack a valid token. The last three carry the right cookie, so only the
  // Origin or the Host can be the reason. The look-alike has the right address but port 1, which
  // makes it another origin; the rebound name has the right port but a host that is not the
  // server's.
  const Case cases[] = {
      {"no token", {{"X-Nothing", "1"}}, "no valid token"},
      {"a wrong token", {{"Cookie", "jhost_token=0123456789abcdef0123456789abcdef"}}, "no valid token"},
      {"a wrong token in the header", {{"X-Jhost-Token", "nope"}}, "no valid token"},
      {"a page of another site", {{"Cookie", cookie}, {"Origin", "http://evil.example"}}, "other sites"},
      {"a look-alike origin", {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:1"}}, "other sites"},
      {"a rebound name", {{"Cookie", cookie}, {"Host", "evil.example:" + std::to_string(served.port())}}, "answers only to"},
  };
  for (const Case& c : cases) {
    // Reading is held to the same rules as changing: the event stream is refused just as the edit
    // is.
    for (const bool changing : {true, false}) {
      auto res = changing ? served.post("/api/edit", edit, c.headers) : served.get("/events", c.headers);
      ASSERT_TRUE(res) << c.what;
      EXPECT_EQ(res->status, 403) << c.what;
      EXPECT_THAT(res->body, HasSubstr(c.says)) << c.what;
    }
  }
  // These requests carry the page's cookie, so the path alone is refused: once for climbing out
  // with "..", once for being absolute.
  auto outside = served.post("/api/save", R"({"path":"../elsewhere.json"})");
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, 403) << outside->body;
  EXPECT_THAT(outside->body, HasSubstr("leaves the graph's folder"));
  auto opened = served.post("/api/open", R"({"path":"/etc/hosts.json"})");
  EXPECT_EQ(opened->status, 403) << opened->body;
  EXPECT_FALSE(std::filesystem::exists(served.folder().folder().parent_path() / "elsewhere.json"));
  EXPECT_EQ(served.graph().dump(), before);

  // The right token in the address gives the cookie, and the page is loaded again without it.
  auto first = served.get("/?token=" + served.token(), {{"X-Nothing", "1"}});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 303);
  EXPECT_EQ(first->get_header_value("Location"), "/");
  EXPECT_THAT(first->get_header_value("Set-Cookie"), HasSubstr(cookie + "; HttpOnly; SameSite=Strict"));
  // The token also counts in a header of its own, without a cookie, and "localhost" with the
  // server's port is accepted as the page's own origin although the address printed says
  // 127.0.0.1.
  auto withHeader = served.get("/api/graph", {{"X-Jhost-Token", served.token()}, {"Origin", "http://localhost:" + std::to_string(served.port())}});
  EXPECT_EQ(withHeader->status, 200);
}

TEST(EditServer, SavesIntoTheFolderAndTellsEveryPageOfEachChange) {
  ServedGraph served;
  // The stream needs a client of its own that the test can stop from outside; the get() helper
  // would wait for an answer that does not end.
  httplib::Client stream("127.0.0.1", served.port());
  std::string events;
  std::mutex eventsMutex;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    // Data arrives in pieces of any size, so they are joined before they are searched; a text
    // split over two pieces is still found. Returning false ends the request.
    stream.Get("/events", served.page(), [&](const char* data, size_t length) {
      std::lock_guard<std::mutex> lock(eventsMutex);
      events.append(data, length);
      return !done.load();
    });
  });
  // Searches everything received since the start and consumes nothing, so a text that came earlier
  // matches at once. Events that repeat need something to tell them apart, which is why graphEvent
  // looks for the revision and its base.
  auto seen = [&](const std::string& text) {
    return jtest::eventually([&] {
      std::lock_guard<std::mutex> lock(eventsMutex);
      return events.find(text) != std::string::npos;
    });
  };
  // The data of the stream's "graph" event for revision `revision` (base `base`), once seen.
  auto graphEvent = [&](int revision, int base) {
    // For revision 1 on base 0 this looks for {"revision":1,"base":0, and so relies on these two
    // keys coming first, without spaces. The closing comma keeps base 1 from matching base 10.
    const std::string start = "event: graph\ndata: {\"revision\":" + std::to_string(revision) + ",\"base\":" +
                              std::to_string(base) + ",";
    // Stays null when the event does not come in time, which the is_object() checks below turn
    // into a clear failure.
    Json found;
    jtest::eventually([&] {
      std::lock_guard<std::mutex> lock(eventsMutex);
      const std::size_t at = events.find(start);
      if (at == std::string::npos) return false;
      const std::size_t data = at + std::string("event: graph\ndata: ").size();
      found = Json::parse(events.substr(data, events.find('\n', data) - data));
      return true;
    });
    return found;
  };
  // The edit must wait for this: it shows that the stream is connected, and an event sent earlier
  // could be missed.
  ASSERT_TRUE(seen("event: snapshot"));
  auto res = served.post("/api/edit", R"({"ops":[{"op":"move","name":"clock","x":40,"y":60}]})");
  ASSERT_EQ(res->status, 200);
  const Json moved = graphEvent(1, 0);
  ASSERT_TRUE(moved.is_object()) << "another page learns of the edit";
  EXPECT_EQ(Json::parse(res->body)["change"], moved) << "the answer carries what the event tells the others";
  ASSERT_EQ(moved["modules"].size(), 1u) << moved.dump() << ": only the module that moved is described";
  EXPECT_EQ(moved["modules"][0]["name"], "clock");
  EXPECT_EQ(moved["modules"][0]["x"], 40);
  EXPECT_EQ(moved["modules"][0]["y"], 60);
  // The ports' positions are sent along with the module, and they must agree with those of the
  // full description, or a page would draw the links' ends in the wrong place.
  EXPECT_EQ(moved["modules"][0]["outputs"][0]["x"].get<double>(), served.graph()["modules"][0]["outputs"][0]["x"].get<double>());
  EXPECT_TRUE(moved["removed"].empty());
  EXPECT_TRUE(moved["links"]["added"].empty() && moved["links"]["removed"].empty()) << moved.dump();
  EXPECT_TRUE(moved["dirty"].get<bool>());

  res = served.post("/api/edit", R"({"ops":[{"op":"remove","name":"out"}]})");
  EXPECT_TRUE(seen("event: removed\ndata: {\"name\":\"out\"}"));
  // Each change names the revision it builds on, here 2 on 1. Only the module was removed by the
  // request; its link goes with it and is listed, so a page need not work that out.
  const Json removed = graphEvent(2, 1);
  ASSERT_TRUE(removed.is_object());
  EXPECT_EQ(removed["removed"], Json::array({"out"}));
  EXPECT_TRUE(removed["modules"].empty());
  EXPECT_EQ(removed["links"]["removed"], Json::parse(R"([{"from":"clock.0","to":"out.0"}])"));

  res = served.post("/api/undo", "");
  ASSERT_EQ(res->status, 200) << res->body;
  // Undo does not go back to revision 1: it is a change like any other and gets the next number,
  // as redo does with 4 after it.
  const Json restored = graphEvent(3, 2);
  ASSERT_EQ(restored["modules"].size(), 1u);
  EXPECT_EQ(restored["modules"][0]["name"], "out");
  EXPECT_EQ(restored["links"]["added"], Json::parse(R"([{"from":"clock.0","to":"out.0"}])"));
  res = served.post("/api/redo", "");
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(graphEvent(4, 3)["removed"], Json::array({"out"}));

  // Put into the log directly from the test's thread, so this checks the way from log to page
  // without depending on a module that prints.
  served.messages().add("clock", "hello from the run");
  EXPECT_TRUE(seen("event: message")) << "a message reaches the page at once";
  auto messages = served.get("/api/messages?since=0");
  EXPECT_THAT(messages->body, HasSubstr("hello from the run"));
  EXPECT_EQ(served.get("/api/messages?since=x")->status, 400);

  res = served.post("/api/save", "{}");
  ASSERT_EQ(res->status, 200) << res->body;
  // Revision and base are both 4, which also tells this event from the redo's, which was 4 on 3.
  const Json saved = graphEvent(4, 4);
  ASSERT_TRUE(saved.is_object()) << "a save changes no revision, only what the title says";
  EXPECT_FALSE(saved["dirty"].get<bool>());
  EXPECT_EQ(saved["file"], "graph.json");
  EXPECT_EQ(Json::parse(res->body)["change"], saved);
  EXPECT_TRUE(std::filesystem::exists(served.folder().folder() / "graph.json"));
  EXPECT_FALSE(served.graph()["dirty"].get<bool>());
  auto files = served.get("/api/files");
  EXPECT_THAT(files->body, HasSubstr("\"graph.json\""));

  res = served.post("/api/click", R"({"name":"switch","x":5,"y":5})");
  EXPECT_EQ(Json::parse(res->body)["ok"], true) << res->body;
  // The redo has left only the clock and the switch. The switch already feeds the clock, so this
  // link would close a loop, and the check allows it.
  res = served.post("/api/check-link", R"({"from":"clock.0","to":"switch.0"})");
  EXPECT_EQ(Json::parse(res->body)["ok"], true) << res->body;
  res = served.post("/api/check-properties", R"({"name":"clock","properties":{"period":0}})");
  EXPECT_THAT(Json::parse(res->body)["errors"]["period"].get<std::string>(), HasSubstr("out of range"));
  // With "from" the answer lists inputs that would take the output; with "to", outputs that could
  // feed the input. In the last request the switch's output would fit, but it already feeds the
  // clock.
  res = served.post("/api/link-targets", R"({"from":"clock.0"})");
  EXPECT_THAT(res->body, HasSubstr("switch.0"));
  res = served.post("/api/link-targets", R"({"to":"switch.0"})");
  EXPECT_THAT(Json::parse(res->body)["accepting"], ::testing::Contains("clock.0")) << "outputs that could feed an input";
  res = served.post("/api/link-targets", R"({"to":"clock.0"})");
  EXPECT_THAT(Json::parse(res->body)["accepting"], ::testing::Not(::testing::Contains("switch.0")))
      << "a link already made is not offered again";
  // No module of this class is in the graph: the list comes from the catalog of classes, not from
  // what is running.
  EXPECT_THAT(served.get("/api/classes")->body, HasSubstr("\"JTrackerObj\""));
  // The flag makes the receiver refuse any further data, and stop() closes the connection so that
  // a Get waiting for the next event returns; without it the join could wait as long as the stream
  // is silent.
  done = true;
  stream.stop();
  reader.join();
}

TEST(EditServer, TheReadOnlyViewServesTheGraphButNoEdit) {
  ServedGraph served(false);
  const Json graph = served.graph();
  EXPECT_FALSE(graph["editable"].get<bool>());
  // One body serves all four paths because the refusal does not depend on it. A click is refused
  // too, since it can change a module's state, as it does for a toggle.
  for (const char* path : {"/api/edit", "/api/undo", "/api/save", "/api/click"}) {
    auto res = served.post(path, R"({"ops":[{"op":"remove","name":"clock"}]})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << path;
    EXPECT_THAT(res->body, HasSubstr("read-only: start it with jhost edit")) << path;
  }
  EXPECT_EQ(served.graph().dump(), graph.dump());
}

TEST(EditProgram, ThePrintersLinesReachThePageAndStillTheTerminalAndCtrlCEndsItWithZero) {
  jtest::TemporaryFolder folder("jhost-edit-program");
  // Works on a copy because the save below overwrites the file and leaves a .bak beside it,
  // neither of which may happen in the source folder.
  std::filesystem::copy_file(std::string(JHOST_SOURCE_DIR) + "/examples/helpers.json", folder.path("helpers.json"));
  jtest::ChildProcess edit(JHOST_PROGRAM, {"edit", folder.path("helpers.json"), "--for", "60", "--plugins", JHOST_PLUGIN_FOLDER});
  ASSERT_TRUE(edit.started()) << edit.startError();
  std::smatch found;
  // Declared outside the lambda because `found` keeps iterators into it: the port and the token
  // are read from this string further down, so it must not be changed after the search succeeds.
  std::string printed;
  const std::regex address("editor at http://127\\.0\\.0\\.1:([0-9]+)/\\?token=([0-9a-f]{32})");
  ASSERT_TRUE(jtest::eventually([&] {
    printed = edit.err();
    return std::regex_search(printed, found, address);
  }, std::chrono::seconds(20))) << "no address printed: " << printed;
  httplib::Client client("127.0.0.1", std::stoi(found[1]));
  const httplib::Headers page = {{"X-Jhost-Token", found[2]}};

  std::string messages;
  EXPECT_TRUE(jtest::eventually([&] {
    auto res = client.Get("/api/messages?since=0", page);
    // No answer counts as an empty text, so a failed request is tried again until the deadline.
    messages = res ? res->body : "";
    return messages.find(R"("module":"show","text":"show int-0 )") != std::string::npos;
  }, std::chrono::seconds(20))) << "no printed line reached /api/messages: " << messages << "\nstderr: " << edit.err();
  EXPECT_TRUE(jtest::eventually([&] { return edit.out().find("show int-0 ") != std::string::npos; }))
      << "the lines still reach standard output; it has: " << edit.out().substr(0, 400);

  auto saved = client.Post("/api/save", page, "{}", "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  EXPECT_TRUE(std::filesystem::exists(folder.path("helpers.json.bak")));
  ASSERT_TRUE(edit.interrupt());
  // A process killed by the signal itself would not end with 0, so this shows that the program
  // handles the interrupt and leaves in the normal way.
  EXPECT_EQ(edit.wait(std::chrono::seconds(20)), 0) << "Ctrl-C ends it with 0; stderr: " << edit.err();
}

// A browser offers every compression it knows; the answers come back as they are. Compressed,
// a large graph's description took longer than the edit it answered (see send in
// EditRoutes.cpp), and on loopback it saves nothing.
TEST(EditServer, AnswersUncompressedToABrowserThatOffersCompression) {
  ServedGraph served;
  // Starts from the page's headers because get() and post() add the cookie only when they are
  // given none; Accept-Encoding alone would be refused for want of a token.
  httplib::Headers headers = served.page();
  headers.emplace("Accept-Encoding", "gzip, deflate, br");
  for (const char* path : {"/api/graph", "/api/classes"}) {
    auto res = served.get(path, headers);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_FALSE(res->has_header("Content-Encoding")) << path << ": " << res->get_header_value("Content-Encoding");
    // The body must also parse as it arrived, which catches compressed bytes sent without the
    // header that announces them.
    EXPECT_TRUE(Json::accept(res->body)) << path;
  }
  auto res = served.post("/api/check-link", R"({"from":"clock.0","to":"out.0"})", headers);
  ASSERT_TRUE(res);
  EXPECT_FALSE(res->has_header("Content-Encoding"));
}

}  // namespace
