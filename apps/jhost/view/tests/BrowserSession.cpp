/*
 * Drives a headless Chromium from a test through a pair of pipes, speaking the browser's DevTools
 * protocol as JSON messages that each end in a NUL byte. The constructor starts the browser, opens
 * the page and attaches to it. Every later action goes through command(), which writes one message
 * and reads until the answer with the same id comes. Mouse, keyboard, script and screenshot calls
 * are built on that round trip, so they run strictly one after another. They share the read
 * buffer, the id counter and the pressed-button state without a lock, so a session serves one
 * thread at a time.
 */
#include "BrowserSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A pipe may take only part of the bytes, so this goes on from where the last write stopped. A
// signal that interrupts a write only repeats it.
void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("browser pipe: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

// Gathers 6 bits per character and takes a byte out whenever 8 are there. For "TWE=": T (19) and W
// (22) give 12 bits, whose top 8 are 77, 'M'; E (4) makes the 4 left into 10, giving 97, 'a'. The
// last 2 bits are dropped. Older bits may shift out of the top of `bits`, since only the lowest
// `count` still matter.
std::string decodeBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned int bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = alphabet.find(c);
    if (value == std::string::npos) continue;  // padding
    bits = (bits << 6) | static_cast<unsigned int>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return bytes;
}

}  // namespace

// Takes the first match in PATH order, trying "chromium" before "chromium-browser" within each
// folder. Returns "" when neither is found.
std::string BrowserSession::findBrowser() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::filesystem::path candidate = std::filesystem::path(folder) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return "";
}

BrowserSession::BrowserSession(const std::string& browser, const std::string& url) {
  int commands[2], answers[2];
  if (::pipe(commands) != 0 || ::pipe(answers) != 0) throw std::runtime_error("browser: no pipe");
  std::vector<std::string> args = {browser,
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--remote-debugging-pipe",
                                   "--user-data-dir=" + profile_.folder().string(),
                                   "about:blank"};
  // The browser's own sandbox refuses to start as root; only then is it turned off.
  if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  // argv points into the strings of args, so args must not change from here until the spawn. The
  // null pointer marks the end of the list.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With --remote-debugging-pipe the browser reads commands on descriptor 3 and writes answers on
  // 4, so the pipe ends must land on exactly these numbers.
  posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
  posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
  // Its chatter (GPU, D-Bus) is of no interest here.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = ::posix_spawn(&pid_, browser.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(commands[0]);
  ::close(answers[1]);
  toBrowser_ = commands[1];
  fromBrowser_ = answers[0];
  // posix_spawn returns the error number itself, so the text is made from `spawned` and not from
  // errno.
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("browser did not start: " + std::string(std::strerror(spawned)));
  }
  // These two commands go to the browser itself, as no page session exists yet. Attaching with
  // `flatten` yields the session id that command() then puts in each message meant for the page.
  const nlohmann::json target = command("Target.createTarget", {{"url", url}}, false, std::chrono::seconds(30));
  const nlohmann::json attached = command("Target.attachToTarget",
                                          {{"targetId", target.at("targetId")}, {"flatten", true}}, false,
                                          std::chrono::seconds(10));
  session_ = attached.at("sessionId").get<std::string>();
}

// Closes the command pipe, then polls every 20 ms for up to 5 s before killing the process. The
// answer pipe stays open until the process has been waited for. Members are destroyed after this
// body, so the profile folder's object outlives the wait.
BrowserSession::~BrowserSession() {
  if (toBrowser_ >= 0) ::close(toBrowser_);  // the browser ends when its pipe closes
  if (pid_ > 0) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // With WNOHANG, 0 means still running; the process id or an error ends the loop.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (fromBrowser_ >= 0) ::close(fromBrowser_);
}

// Returns the next whole message. One read may bring part of a message or several, so what follows
// the NUL stays in buffer_ for the next call. A message already buffered is returned even when the
// deadline has passed.
nlohmann::json BrowserSession::readMessage(Clock::time_point deadline) {
  for (;;) {
    const std::size_t end = buffer_.find('\0');
    if (end != std::string::npos) {
      const std::string text = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return nlohmann::json::parse(text);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw std::runtime_error("browser: no answer in time");
    pollfd fd = {fromBrowser_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that timed out goes round again, and the deadline check above then throws.
    if (ready <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::read(fromBrowser_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("browser: its pipe closed");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Throws when the browser answers with an error or not in time. Messages with another id are
// dropped, so events are lost to later callers, and a late answer to a command that timed out
// cannot be taken for this one's.
nlohmann::json BrowserSession::command(const std::string& method, const nlohmann::json& params, bool inPage,
                                       std::chrono::milliseconds timeout) {
  const int id = nextId_++;
  nlohmann::json message = {{"id", id}, {"method", method}, {"params", params}};
  if (inPage) message["sessionId"] = session_;
  // JSON text escapes control characters, so the only NUL byte written is the one that ends the
  // message.
  writeAll(toBrowser_, message.dump() + std::string(1, '\0'));
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const nlohmann::json answer = readMessage(deadline);
    if (!answer.contains("id") || answer["id"] != id) continue;  // an event, or another answer
    if (answer.contains("error")) throw std::runtime_error(method + ": " + answer["error"].dump());
    return answer.value("result", nlohmann::json::object());
  }
}

// Runs the expression in the page, waits for its promise if it gives one, and returns the result
// as JSON. An exception in the page is thrown here as runtime_error, which waitFor() relies on to
// try again.
nlohmann::json BrowserSession::evaluate(const std::string& expression, std::chrono::milliseconds timeout) {
  const nlohmann::json result =
      command("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, true,
              timeout);
  if (result.contains("exceptionDetails")) {
    throw std::runtime_error("page: " + result["exceptionDetails"].dump());
  }
  // An undefined result carries no "value" and comes back as null.
  return result.at("result").value("value", nlohmann::json());
}

// Returns the last value seen even when it never matched, so the caller must compare it with
// `expected`. The deadline is checked only between evaluations, so a slow one can overrun it.
nlohmann::json BrowserSession::waitFor(const std::string& expression, const nlohmann::json& expected,
                                       std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  nlohmann::json value;
  for (;;) {
    try {
      value = evaluate(expression);
    } catch (const std::runtime_error& e) {
      // The page may not have run its scripts yet; past the deadline the failure is the answer.
      if (Clock::now() > deadline) throw;
      value = nullptr;
    }
    if (value == expected || Clock::now() > deadline) return value;
    // Each evaluation is a round trip to the page; this only keeps the browser from spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void BrowserSession::mouse(const std::string& type, Point at, int modifiers, int clickCount) {
  const bool pressOrRelease = type != "mouseMoved";
  nlohmann::json params = {{"type", type}, {"x", at.x}, {"y", at.y}, {"modifiers", modifiers},
                           {"button", "left"}, {"clickCount", pressOrRelease ? clickCount : 0}};
  // `buttons` tells what is held during the event, `button` which one changed. The press counts as
  // held already and the release no longer does; a move counts as held only between the two, which
  // makes it a drag for the page.
  params["buttons"] = type == "mouseReleased" ? 0 : (dragging_ || type == "mousePressed" ? 1 : 0);
  if (type == "mousePressed") dragging_ = true;
  if (type == "mouseReleased") dragging_ = false;
  if (type == "mouseMoved" && !dragging_) params["button"] = "none";
  command("Input.dispatchMouseEvent", params, true, std::chrono::seconds(10));
}

void BrowserSession::click(Point at, int modifiers) {
  mouse("mouseMoved", at, modifiers);
  mouse("mousePressed", at, modifiers, 1);
  mouse("mouseReleased", at, modifiers, 1);
}

// The second press and release carry a click count of 2, which is what makes the page see a double
// click.
void BrowserSession::doubleClick(Point at) {
  mouse("mouseMoved", at);
  mouse("mousePressed", at, 0, 1);
  mouse("mouseReleased", at, 0, 1);
  mouse("mousePressed", at, 0, 2);
  mouse("mouseReleased", at, 0, 2);
}

// Moves in equal steps, the last one landing on `to`: from x 10 to 50 in 4 steps gives 20, 30, 40,
// 50. With `steps` below 1 there is no move between press and release.
void BrowserSession::drag(Point from, Point to, int steps, int modifiers) {
  mouse("mouseMoved", from, modifiers);
  mouse("mousePressed", from, modifiers, 1);
  for (int i = 1; i <= steps; ++i) {
    const double f = static_cast<double>(i) / steps;
    mouse("mouseMoved", {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, modifiers);
  }
  mouse("mouseReleased", to, modifiers, 1);
}

namespace {

// `text` is what the key types; "" makes key() send a press without text.
struct KeyCode {
  const char* key;
  const char* code;
  int virtualKey;
  const char* text;
};

// The keys that are not characters, as the protocol names them.
const KeyCode kNamedKeys[] = {
    {"Enter", "Enter", 13, "\r"},       {"Tab", "Tab", 9, ""},
    {"Backspace", "Backspace", 8, ""},  {"Delete", "Delete", 46, ""},
    {"Escape", "Escape", 27, ""},       {"ArrowLeft", "ArrowLeft", 37, ""},
    {"ArrowUp", "ArrowUp", 38, ""},     {"ArrowRight", "ArrowRight", 39, ""},
    {"ArrowDown", "ArrowDown", 40, ""}, {"End", "End", 35, ""},
    {"Home", "Home", 36, ""},
};

}  // namespace

// Takes a name from kNamedKeys or a single character. 'a' and 'A' both give code "KeyA" and
// virtual key 65, and '7' gives "Digit7" and 55. Other characters keep an empty code and virtual
// key 0, and only their text tells them apart. The modifiers are sent as given, so 'A' does not
// add Shift.
void BrowserSession::key(const std::string& key, int modifiers) {
  nlohmann::json down = {{"modifiers", modifiers}, {"key", key}};
  std::string text;
  int virtualKey = 0;
  std::string code;
  bool named = false;
  for (const KeyCode& k : kNamedKeys) {
    if (key == k.key) {
      code = k.code;
      virtualKey = k.virtualKey;
      text = k.text;
      named = true;
    }
  }
  if (!named) {
    if (key.size() != 1) throw std::invalid_argument("BrowserSession::key: no key named '" + key + "'");
    const char c = key[0];
    if (std::isalpha(static_cast<unsigned char>(c))) {
      virtualKey = std::toupper(static_cast<unsigned char>(c));
      code = std::string("Key") + static_cast<char>(virtualKey);
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      virtualKey = c;
      code = std::string("Digit") + c;
    }
    text = key;
  }
  // With Ctrl, Alt or Meta a key gives no text: it is a shortcut.
  const bool shortcut = (modifiers & (kCtrl | kAlt | kMeta)) != 0;
  down["code"] = code;
  down["windowsVirtualKeyCode"] = virtualKey;
  down["nativeVirtualKeyCode"] = virtualKey;
  if (!text.empty() && !shortcut) {
    down["type"] = "keyDown";
    down["text"] = text;
    down["unmodifiedText"] = text;
  } else {
    down["type"] = "rawKeyDown";
  }
  command("Input.dispatchKeyEvent", down, true, std::chrono::seconds(10));
  // The release repeats the press's key, code and modifiers but must carry no text.
  nlohmann::json up = down;
  up["type"] = "keyUp";
  up.erase("text");
  up.erase("unmodifiedText");
  command("Input.dispatchKeyEvent", up, true, std::chrono::seconds(10));
}

// Sends one key per byte, so the text should be ASCII.
void BrowserSession::type(const std::string& text) {
  for (const char c : text) key(std::string(1, c));
}

// Gives the centre in viewport coordinates, as mouse() takes them; it does not scroll the element
// into view. Dumping the selector as JSON makes it a quoted script string, so quotes within it
// survive.
BrowserSession::Point BrowserSession::centerOf(const std::string& selector) {
  const nlohmann::json box = evaluate("(() => { const e = document.querySelector(" + nlohmann::json(selector).dump() +
                                      "); if (!e) return null; const r = e.getBoundingClientRect();"
                                      " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
  if (!box.is_array()) throw std::runtime_error("page: nothing matches " + selector);
  return {box[0].get<double>(), box[1].get<double>()};
}

void BrowserSession::setViewport(int width, int height) {
  command("Emulation.setDeviceMetricsOverride",
          {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, true,
          std::chrono::seconds(10));
}

// The viewport keeps this size afterwards, so later coordinates refer to the new layout.
void BrowserSession::screenshot(const std::string& path, int width, int height) {
  setViewport(width, height);
  const nlohmann::json shot = command("Page.captureScreenshot", {{"format", "png"}}, true, std::chrono::seconds(20));
  std::ofstream out(path, std::ios::binary);
  out << decodeBase64(shot.at("data").get<std::string>());
}
