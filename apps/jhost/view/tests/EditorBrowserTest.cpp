// The editor in a real browser: `jhost edit` on a new graph in a temporary folder, headless
// Chromium at the address it prints, and only trusted mouse and key events (the DevTools
// protocol's Input domain): place from the palette and by typing a name, wire, refuse a link
// with its reason, set a property in the dialog, read the printer's lines, move, undo, redo,
// delete, copy, paste, duplicate, save, and compare the saved file with what was done. Also:
// run mode hands a click to the toggle; two pages follow each other; the read-only page of
// `jhost run --view` shows no editing.
//
// With JHOST_EDITOR_SCREENSHOT set, the first test also writes docs/editor.png (the picture of
// docs/editor.md); without it the picture goes to the build folder only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BrowserSession.h"
#include "EditorSession.h"
#include "TemporaryFolder.h"

namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;
using Point = BrowserSession::Point;
using std::chrono::seconds;

constexpr auto kDeadline = seconds(15);

std::string quoted(const std::string& text) { return Json(text).dump(); }

// Waits until the page's copy of the graph, `g`, satisfies the JavaScript `condition`.
bool graphIs(BrowserSession& page, const std::string& condition) {
  return page.waitFor("(g => !!g && !!(" + condition + "))(editor.graph)", true, kDeadline) == true;
}

bool pageShows(BrowserSession& page, const std::string& condition) {
  return page.waitFor("!!(" + condition + ")", true, kDeadline) == true;
}

std::string nameOfClass(BrowserSession& page, const std::string& className) {
  return page.evaluate("editor.graph.modules.find(m => m.class === " + quoted(className) + ").name").get<std::string>();
}

std::string moduleExpr(const std::string& name) {
  return "g.modules.find(m => m.name === " + quoted(name) + ")";
}

Json sortedJson(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return Json(texts);
}

Point at(Point origin, double x, double y) { return {origin.x + x, origin.y + y}; }

// The top-left corner of the canvas in the viewport.
Point canvasCorner(BrowserSession& page) {
  const Json box = page.evaluate("(r => [r.left, r.top])(document.getElementById('canvas').getBoundingClientRect())");
  return {box[0].get<double>(), box[1].get<double>()};
}

// "name.P" of a saved link as "name.index", P being the port's number or its tag.
std::string byIndex(const std::string& end, const Json& graph, const char* side) {
  const std::size_t dot = end.rfind('.');
  const std::string name = end.substr(0, dot), port = end.substr(dot + 1);
  if (port.find_first_not_of("0123456789") == std::string::npos) return end;
  for (const Json& m : graph.at("modules")) {
    if (m.at("name") != name) continue;
    for (const Json& p : m.at(side)) {
      if (p.at("tag") == port) return name + "." + std::to_string(p.at("index").get<int>());
    }
  }
  return end + " (no such port)";
}

class EditorBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_ = BrowserSession::findBrowser();
    if (browser_.empty()) GTEST_SKIP() << "no chromium on PATH (scripts/setup.sh installs it)";
  }

  // Opens the page and waits for the editor to be ready: palette filled, graph shown.
  std::unique_ptr<BrowserSession> openEditor(const EditorSession& jhost) {
    auto page = jhost.openPage(browser_);
    page->setViewport(1400, 860);
    const bool ready = pageShows(*page, "document.body.classList.contains('editing') && editor.graph && "
                                        "document.querySelectorAll('.palette-item').length > 0");
    EXPECT_TRUE(ready) << "the editor did not come up; jhost said: " << jhost.err();
    return page;
  }

  std::string browser_;
  jtest::TemporaryFolder folder_{"jhost-editor"};
};

TEST_F(EditorBrowserTest, PatchesANewGraphWithMouseAndKeysAndSavesWhatWasDone) {
  const std::string file = folder_.path("patch.json");
  EditorSession jhost("edit", file);
  auto pageOwner = openEditor(jhost);
  BrowserSession& page = *pageOwner;
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(page.evaluate("document.body.classList.contains('mode-edit')"), true) << "jhost edit opens in edit mode";
  EXPECT_EQ(page.evaluate("editor.graph.modules.length"), 0) << "a file that does not exist is a new graph";
  const Point canvas = canvasCorner(page);

  // The palette, filtered as typed; the timer dragged onto the canvas.
  page.click(page.centerOf("#palette-filter"));
  page.type("tim");
  const Json listed = page.evaluate("[...document.querySelectorAll('.palette-item')].filter(e => e.style.display !== 'none')"
                                    ".map(e => e.dataset.class)");
  EXPECT_THAT(listed, ::testing::Contains(Json("JTimerObj")));
  EXPECT_THAT(listed, ::testing::Not(::testing::Contains(Json("JToggleObj"))));
  EXPECT_THAT(listed, ::testing::Not(::testing::Contains(Json("JPrinterObj"))));
  const Point drop = at(canvas, 90, 70);
  page.drag(page.centerOf(".palette-item[data-class='JTimerObj']"), drop);
  ASSERT_TRUE(graphIs(page, "g.modules.length === 1")) << jhost.err();
  const std::string timer = nameOfClass(page, "JTimerObj");
  EXPECT_EQ(page.evaluate("(g => { const m = " + moduleExpr(timer) + ", p = editor.canvas.toCanvas(90, 70);"
                          " return [m.x, m.y].join() === p.map(Math.round).join(); })(editor.graph)"),
            true)
      << "placed where it was dropped";
  EXPECT_EQ(page.evaluate("editor.graph.modules[0].properties.find(p => p.key === 'period').value"), 100)
      << "with its default settings";

  // The toggle, by double-clicking empty canvas and typing a name that is not quite right.
  page.doubleClick(at(canvas, 90, 300));
  ASSERT_TRUE(pageShows(page, "document.querySelector('#quick-place input')"));
  page.type("togle");
  EXPECT_EQ(page.waitFor("document.querySelector('#quick-place .choice.current').textContent", "JToggleObj", kDeadline),
            "JToggleObj")
      << "the closest name is offered first";
  page.key("Enter");
  ASSERT_TRUE(graphIs(page, "g.modules.length === 2"));
  const std::string toggle = nameOfClass(page, "JToggleObj");

  // The printer from the palette again.
  page.click(page.centerOf("#palette-filter"));
  for (int i = 0; i < 3; ++i) page.key("Backspace");
  page.type("print");
  page.drag(page.centerOf(".palette-item[data-class='JPrinterObj']"), at(canvas, 420, 180));
  ASSERT_TRUE(graphIs(page, "g.modules.length === 3"));
  const std::string printer = nameOfClass(page, "JPrinterObj");
  EXPECT_EQ(std::set<std::string>({timer, toggle, printer}).size(), 3u) << "every module has a name of its own";

  // Run mode: a click on the toggle's face flips it.
  const Json valueBefore = page.evaluate(editorpage::propertyNow(toggle, "value"));
  page.key("e", BrowserSession::kCtrl);
  ASSERT_TRUE(pageShows(page, "document.body.classList.contains('mode-run')"));
  page.click(page.centerOf(editorpage::face(toggle)));
  EXPECT_EQ(page.waitFor(editorpage::propertyNow(toggle, "value") + ".then(v => v !== " + valueBefore.dump() + ")", true,
                         kDeadline),
            true)
      << "the toggle's value flips from " << valueBefore;
  EXPECT_EQ(page.evaluate("editor.graph.modules.length"), 3) << "a click in run mode edits nothing";
  page.key("e", BrowserSession::kCtrl);
  ASSERT_TRUE(pageShows(page, "document.body.classList.contains('mode-edit')"));

  // Wiring: while a link is dragged the inputs that take it light up; the block input refuses
  // the timer's integer, and dropping there says why.
  page.mouse("mouseMoved", page.centerOf(editorpage::port(timer + ".0", "out")));
  page.mouse("mousePressed", page.centerOf(editorpage::port(timer + ".0", "out")));
  page.mouse("mouseMoved", at(canvas, 300, 200));
  ASSERT_TRUE(pageShows(page, "document.querySelectorAll('circle.ed-accepting').length > 0"));
  EXPECT_EQ(page.evaluate("document.querySelector(" + quoted(editorpage::port(printer + ".0", "in")) +
                          ").classList.contains('ed-accepting')"),
            true);
  EXPECT_EQ(page.evaluate("document.querySelector(" + quoted(editorpage::port(printer + ".1", "in")) +
                          ").classList.contains('ed-accepting')"),
            false);
  const Point blockInput = page.centerOf(editorpage::port(printer + ".1", "in"));
  page.mouse("mouseMoved", blockInput);
  page.mouse("mouseReleased", blockInput);
  ASSERT_TRUE(pageShows(page, "document.querySelector('#editor-status.error')"));
  EXPECT_THAT(page.evaluate("document.getElementById('editor-status').textContent").get<std::string>(),
              HasSubstr("carries"))
      << "the refusal in the words of jhost check";
  EXPECT_EQ(page.evaluate("document.querySelectorAll('circle.ed-accepting').length"), 0) << "the lights go out";

  page.drag(page.centerOf(editorpage::port(timer + ".0", "out")), page.centerOf(editorpage::port(toggle + ".0", "in")));
  ASSERT_TRUE(graphIs(page, "g.links.length === 1"));
  // From an input to an output, as patching tools also take it: the outputs that could feed the
  // input light up, and dropping on one makes the link.
  const Point printerInput = page.centerOf(editorpage::port(printer + ".0", "in"));
  page.mouse("mouseMoved", printerInput);
  page.mouse("mousePressed", printerInput);
  page.mouse("mouseMoved", at(canvas, 300, 200));
  ASSERT_TRUE(pageShows(page, "document.querySelector(" + quoted(editorpage::port(toggle + ".0", "out")) +
                                  ").classList.contains('ed-accepting')"))
      << "the toggle's output could feed the printer";
  EXPECT_EQ(page.evaluate("document.querySelectorAll('circle.ed-in.ed-accepting').length"), 0)
      << "no input lights up for a link that starts at one";
  const Point toggleOutput = page.centerOf(editorpage::port(toggle + ".0", "out"));
  page.mouse("mouseMoved", toggleOutput);
  page.mouse("mouseReleased", toggleOutput);
  ASSERT_TRUE(graphIs(page, "g.links.length === 2"));
  EXPECT_EQ(page.evaluate("editor.graph.links.map(l => l.from + ' -> ' + l.to).sort()"),
            sortedJson({timer + ".0 -> " + toggle + ".0", toggle + ".0 -> " + printer + ".0"}));

  // The timer's period in its dialog: out of range is refused in the field before anything is
  // applied; 50 is taken.
  page.doubleClick(page.centerOf(editorpage::face(timer)));
  ASSERT_TRUE(pageShows(page, "document.getElementById('property-dialog')"));
  const std::string periodError =
      "document.querySelector('#property-dialog input[data-key=period]').parentElement.querySelector('.field-error')"
      ".textContent";
  page.type("0");
  EXPECT_EQ(page.waitFor(periodError + " !== ''", true, kDeadline), true) << "0 ms is out of range";
  EXPECT_EQ(page.evaluate("document.getElementById('property-apply').disabled"), true);
  EXPECT_EQ(page.evaluate(editorpage::propertyNow(timer, "period")), 100) << "nothing applied while refused";
  page.key("Backspace");
  page.type("50");
  EXPECT_EQ(page.waitFor(periodError, "", kDeadline), "");
  page.key("Enter");
  ASSERT_TRUE(pageShows(page, "!document.getElementById('property-dialog')"));
  EXPECT_EQ(page.waitFor(editorpage::propertyNow(timer, "period"), 50, kDeadline), 50);

  // The printer's lines in the messages panel.
  EXPECT_TRUE(pageShows(page, "[...document.querySelectorAll('#messages-list .message')].some(r => r.dataset.module === " +
                                  quoted(printer) + ")"))
      << "the printer prints the toggle's values";

  // Move the toggle by dragging its face; its live face follows; undo and redo.
  const Json placed = page.evaluate("(g => [" + moduleExpr(toggle) + ".x, " + moduleExpr(toggle) + ".y])(editor.graph)");
  const Point grab = page.centerOf(editorpage::face(toggle));
  const Point faceBefore = page.centerOf("#module-" + toggle);
  page.drag(grab, {grab.x + 150, grab.y + 60});
  const double scale = page.evaluate("editor.canvas.scale").get<double>();
  const int movedX = placed[0].get<int>() + static_cast<int>(std::lround(150 / scale));
  const int movedY = placed[1].get<int>() + static_cast<int>(std::lround(60 / scale));
  const std::string isMoved = moduleExpr(toggle) + ".x === " + std::to_string(movedX) + " && " + moduleExpr(toggle) +
                              ".y === " + std::to_string(movedY);
  const std::string isPlaced = moduleExpr(toggle) + ".x === " + placed[0].dump() + " && " + moduleExpr(toggle) +
                               ".y === " + placed[1].dump();
  ASSERT_TRUE(graphIs(page, isMoved)) << page.evaluate("editor.graph.modules").dump();
  const Point faceAfter = page.centerOf("#module-" + toggle);
  EXPECT_NEAR(faceAfter.x - faceBefore.x, 150, 3) << "the face drawn by the module moved with it";
  EXPECT_NEAR(faceAfter.y - faceBefore.y, 60, 3);
  page.key("z", BrowserSession::kCtrl);
  EXPECT_TRUE(graphIs(page, isPlaced)) << "undone";
  page.key("z", BrowserSession::kCtrl | BrowserSession::kShift);
  EXPECT_TRUE(graphIs(page, isMoved)) << "redone";
  // Arrow keys nudge the selection (the toggle, pressed to drag it): with Shift by ten.
  page.key("ArrowRight", BrowserSession::kShift);
  EXPECT_TRUE(graphIs(page, moduleExpr(toggle) + ".x === " + std::to_string(movedX + 10)));
  page.key("ArrowLeft", BrowserSession::kShift);
  EXPECT_TRUE(graphIs(page, isMoved));

  // A link selected by a click and deleted, then brought back.
  const std::string linkKey = toggle + ".0 -> " + printer + ".0";
  const Point onLink = page.centerOf(".ed-link-group[data-link=" + quoted(linkKey) + "] .ed-link-hit");
  page.click(onLink);
  ASSERT_TRUE(pageShows(page, "editor.canvas.selectedLinks.has(" + quoted(linkKey) + ")"))
      << "the click fell on " << page.evaluate("document.elementFromPoint(" + std::to_string(onLink.x) + ", " +
                                                   std::to_string(onLink.y) + ")?.outerHTML.slice(0, 160)")
      << "; the page holds " << page.evaluate("JSON.stringify([editor.gestures.gesture && editor.gestures.gesture.kind,"
                                              " [...editor.canvas.selectedModules], [...editor.canvas.selectedLinks],"
                                              " [...editor.canvas.links.keys()], editor.mode])");
  page.key("Delete");
  ASSERT_TRUE(graphIs(page, "g.links.length === 1")) << page.evaluate("document.getElementById('editor-status').textContent");
  page.key("z", BrowserSession::kCtrl);
  ASSERT_TRUE(graphIs(page, "g.links.length === 2"));

  // Rubber band around the timer and the toggle, duplicated with their settings and their link;
  // then taken back.
  const Json corners = page.evaluate(
      "(() => { const a = document.querySelector(" + quoted(editorpage::face(timer)) + ").getBoundingClientRect(),"
      " b = document.querySelector(" + quoted(editorpage::face(toggle)) + ").getBoundingClientRect();"
      " return [Math.min(a.left, b.left) - 12, Math.min(a.top, b.top) - 12, Math.max(a.right, b.right) + 12,"
      " Math.max(a.bottom, b.bottom) + 12]; })()");
  page.drag({corners[0].get<double>(), corners[1].get<double>()}, {corners[2].get<double>(), corners[3].get<double>()});
  const std::string both = timer < toggle ? timer + "," + toggle : toggle + "," + timer;
  ASSERT_EQ(page.waitFor("[...editor.canvas.selectedModules].sort().join()", both, kDeadline), both);
  page.key("d", BrowserSession::kCtrl);
  ASSERT_TRUE(graphIs(page, "g.modules.length === 5 && g.links.length === 3"));
  EXPECT_EQ(page.evaluate("(g => g.modules.filter(m => m.class === 'JTimerObj')"
                          ".map(m => m.properties.find(p => p.key === 'period').value))(editor.graph)"),
            Json::array({50, 50}))
      << "the copy has the original's settings";
  page.key("z", BrowserSession::kCtrl);
  ASSERT_TRUE(graphIs(page, "g.modules.length === 3 && g.links.length === 2"));

  // Copy and paste the printer.
  page.click(page.centerOf(editorpage::face(printer)));
  page.key("c", BrowserSession::kCtrl);
  page.key("v", BrowserSession::kCtrl);
  ASSERT_TRUE(graphIs(page, "g.modules.length === 4"));
  ASSERT_TRUE(pageShows(page, "editor.canvas.selectedModules.size === 1 && !editor.canvas.selectedModules.has(" +
                                  quoted(printer) + ")"))
      << "the pasted copy is the selection";
  page.key("Delete");
  ASSERT_TRUE(graphIs(page, "g.modules.length === 3"));

  // The printer renamed in its dialog; its link goes with it.
  page.doubleClick(page.centerOf(editorpage::face(printer)));
  ASSERT_TRUE(pageShows(page, "document.getElementById('property-dialog')"));
  page.click(page.centerOf("#property-name"));
  page.key("End");
  for (std::size_t i = 0; i < printer.size(); ++i) page.key("Backspace");
  page.type("show");
  page.key("Enter");
  ASSERT_TRUE(graphIs(page, "g.modules.some(m => m.name === 'show') && g.links.some(l => l.to === 'show.0')"))
      << page.evaluate("document.getElementById('editor-status').textContent");
  ASSERT_TRUE(pageShows(page, "!document.getElementById('property-dialog')"));
  const std::string show = "show";

  // Unsaved changes show in the title until Ctrl+S.
  EXPECT_EQ(page.evaluate("document.title.startsWith('\\u25cf')"), true) << page.evaluate("document.title");
  page.key("s", BrowserSession::kCtrl);
  ASSERT_TRUE(graphIs(page, "!g.dirty && !document.title.startsWith('\\u25cf')")) << page.evaluate("document.title");

  // The file holds what was done: three modules where the page shows them, the period, the links.
  std::ifstream in(file);
  ASSERT_TRUE(in) << "saved to " << file;
  const Json saved = Json::parse(in);
  const Json shown = page.evaluate("editor.graph");
  std::map<std::string, Json> savedModules;
  for (const Json& m : saved.at("modules")) savedModules[m.at("name").get<std::string>()] = m;
  ASSERT_EQ(savedModules.size(), 3u) << saved.dump(2);
  for (const Json& m : shown.at("modules")) {
    const std::string name = m.at("name").get<std::string>();
    ASSERT_EQ(savedModules.count(name), 1u) << name;
    EXPECT_EQ(savedModules[name].at("class"), m.at("class"));
    EXPECT_EQ(savedModules[name].at("position"), Json::array({m.at("x"), m.at("y")})) << name;
  }
  EXPECT_EQ(savedModules[timer].at("content").at("period"), 50);
  EXPECT_EQ(savedModules[toggle].at("position"), Json::array({movedX, movedY}));
  std::set<std::string> savedLinks, shownLinks;
  for (const Json& l : saved.at("links")) {
    savedLinks.insert(byIndex(l.at("from"), shown, "outputs") + " -> " + byIndex(l.at("to"), shown, "inputs"));
  }
  for (const Json& l : shown.at("links")) shownLinks.insert(l.at("from").get<std::string>() + " -> " + l.at("to").get<std::string>());
  EXPECT_EQ(savedLinks, (std::set<std::string>{timer + ".0 -> " + toggle + ".0", toggle + ".0 -> " + show + ".0"}));
  EXPECT_EQ(savedLinks, shownLinks);

  // Save as: a second file in the same folder, chosen in the page.
  page.key("s", BrowserSession::kCtrl | BrowserSession::kShift);
  ASSERT_TRUE(pageShows(page, "document.getElementById('ask-input')"));
  page.type("copy.json");  // the field's text is selected: typing replaces it
  page.key("Enter");
  EXPECT_TRUE(pageShows(page, "document.getElementById('editor-status').textContent.includes('copy.json')"))
      << page.evaluate("document.getElementById('editor-status').textContent");
  EXPECT_TRUE(std::filesystem::exists(folder_.path("copy.json")));

  // The picture of docs/editor.md: every class in the palette, the timer selected, its help
  // beside the canvas.
  page.click(page.centerOf("#palette-filter"));
  for (int i = 0; i < 5; ++i) page.key("Backspace");
  page.click(page.centerOf(editorpage::face(timer)));
  EXPECT_TRUE(pageShows(page, "document.querySelector('#help h3')"));
  page.screenshot((std::filesystem::path(JHOST_BUILD_DIR) / "editor.png").string(), 1400, 860);
  if (std::getenv("JHOST_EDITOR_SCREENSHOT") != nullptr) {
    page.screenshot((std::filesystem::path(JHOST_SOURCE_DIR) / "docs" / "editor.png").string(), 1400, 860);
  }
}

// A timer and a printer, linked; the printer prints every tick.
const char* kSmallGraph = R"G({"format": "jhost-graph", "version": 1, "modules": [
    {"name": "clock", "class": "JTimerObj", "position": [40, 40], "content": {"period": 200}},
    {"name": "show", "class": "JPrinterObj", "position": [260, 60],
     "content": {"integers": 1, "blocks": 0, "prefix": ""}}],
  "links": [{"from": "clock.tick", "to": "show.int-0"}]})G";

TEST_F(EditorBrowserTest, TwoPagesFollowEachOtherAndAnEditOnAModuleGoneIsRefusedInWords) {
  const std::string file = folder_.write("two.json", kSmallGraph);
  EditorSession jhost("edit", file);
  auto first = openEditor(jhost);
  auto second = openEditor(jhost);
  ASSERT_FALSE(HasFailure());

  // A move on the first page shows on the second.
  const Point grab = first->centerOf(editorpage::face("clock"));
  first->drag(grab, {grab.x + 90, grab.y + 45});
  ASSERT_TRUE(graphIs(*first, "g.modules.find(m => m.name === 'clock').x !== 40"));
  const Json moved = first->evaluate("editor.graph.modules.find(m => m.name === 'clock').x");
  EXPECT_TRUE(graphIs(*second, "g.modules.find(m => m.name === 'clock').x === " + moved.dump()))
      << "the second page follows the first";
  EXPECT_NEAR(second->centerOf(editorpage::face("clock")).x, grab.x + 90, 3) << "and draws it there";

  // The first page opens the printer's dialog; the second removes the printer; the rename the
  // first then applies is refused with a reason, and the first page shows the graph as it is.
  first->doubleClick(first->centerOf(editorpage::face("show")));
  ASSERT_TRUE(pageShows(*first, "document.getElementById('property-dialog')"));
  second->click(second->centerOf(editorpage::face("show")));
  second->key("Delete");
  ASSERT_TRUE(graphIs(*second, "g.modules.length === 1 && g.links.length === 0"));
  first->click(first->centerOf("#property-name"));
  first->key("End");
  first->type("x");
  first->key("Enter");
  EXPECT_TRUE(pageShows(*first, "document.querySelector('#editor-status.error')"));
  EXPECT_NE(first->evaluate("document.getElementById('editor-status').textContent"), "");
  EXPECT_TRUE(graphIs(*first, "g.modules.length === 1 && !g.modules.some(m => m.name.startsWith('show'))"))
      << "the refused page reloads the graph";
  EXPECT_EQ(first->evaluate("document.querySelectorAll('.ed-module').length"), 1);

  // A face drawn just before the printer went, arriving after the page took it away (the race
  // of a face and a removal): the page neither throws nor shows a ghost of it.
  first->evaluate("window.pageErrors = []; window.addEventListener('error', (e) => pageErrors.push(e.message)); true");
  first->evaluate("(() => { const face = structuredClone(view.modules.get('clock')); face.name = 'show';"
                  " stream.dispatchEvent(new MessageEvent('face', {data: JSON.stringify(face)})); return true; })()");
  EXPECT_EQ(first->evaluate("pageErrors"), Json::array());
  EXPECT_EQ(first->evaluate("(e => !e || getComputedStyle(e).display === 'none')(document.getElementById('module-show'))"),
            true)
      << "no face of a module that is gone";
  EXPECT_EQ(first->evaluate("getComputedStyle(document.getElementById('module-clock')).display !== 'none'"), true);
  EXPECT_EQ(first->evaluate("document.querySelectorAll('.ed-module').length"), 1) << "nor a module of the editor's";

  // A change made on a revision the page does not show (it missed one): not patched in, the
  // whole graph is fetched instead.
  const std::string graphFetches = "performance.getEntriesByType('resource').filter(r => r.name.endsWith('/api/graph')).length";
  const int fetchesBefore = first->evaluate(graphFetches).get<int>();
  first->evaluate("(() => { const r = editor.revision; stream.dispatchEvent(new MessageEvent('graph', {data: JSON.stringify("
                  "{revision: r + 2, base: r + 1, dirty: true, file: 'missed.json', removed: ['clock'],"
                  " modules: [], links: {added: [], removed: []}})})); return true; })()");
  EXPECT_EQ(first->waitFor(graphFetches + " > " + std::to_string(fetchesBefore), true, kDeadline), true)
      << "the page fetched the graph whole";
  EXPECT_TRUE(graphIs(*first, "g.modules.length === 1 && g.modules[0].name === 'clock' && g.file !== 'missed.json'"))
      << "and shows it as it is, nothing of the change it could not place";

  // A face whose module has other ports than the page knows (a socket client that learnt its
  // channel count from the peer changes its ports outside any edit): the graph is fetched again.
  const int fetchesThen = first->evaluate(graphFetches).get<int>();
  first->evaluate("(() => { const face = structuredClone(view.modules.get('clock')); face.outputs.push("
                  "Object.assign({}, face.outputs[0], {port: 1}));"
                  " stream.dispatchEvent(new MessageEvent('face', {data: JSON.stringify(face)})); return true; })()");
  EXPECT_EQ(first->waitFor(graphFetches + " > " + std::to_string(fetchesThen), true, kDeadline), true)
      << "new ports are fetched";
  EXPECT_EQ(first->evaluate("pageErrors"), Json::array());
}

TEST_F(EditorBrowserTest, TheReadOnlyPageOfRunShowsNoEditing) {
  const std::string file = folder_.write("run.json", kSmallGraph);
  EditorSession jhost("run", file);
  auto page = jhost.openPage(browser_);
  ASSERT_TRUE(pageShows(*page, "typeof view !== 'undefined' && view.modules.size === 2")) << jhost.err();
  // The editor asked the graph and was told it is not editable: no palette, no tools, no layer.
  EXPECT_TRUE(pageShows(*page, "editor.revision === -1 && document.readyState === 'complete'"));
  EXPECT_EQ(page->evaluate("[document.body.classList.contains('editing'), !!document.getElementById('palette'),"
                           " !!document.getElementById('edit-overlay')]"),
            Json::array({false, false, false}));
}

}  // namespace
