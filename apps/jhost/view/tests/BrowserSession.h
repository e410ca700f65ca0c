// BrowserSession: headless Chromium driven through its DevTools protocol over a pipe
// (--remote-debugging-pipe: commands on the browser's descriptor 3, answers on 4, each JSON
// message ended by a zero byte), for tests that load a page and read what it shows.
//
// Every read has a deadline; the destructor ends the browser and removes its profile folder.
// POSIX only, as are the builds that have the live view.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "TemporaryFolder.h"

class BrowserSession {
 public:
  // The browser program found on PATH ("chromium", "chromium-browser"); "" when there is none.
  static std::string findBrowser();

  // Starts `browser` headless with a fresh profile and opens `url` in a new page. Throws
  // std::runtime_error when it does not start or answer.
  BrowserSession(const std::string& browser, const std::string& url);
  ~BrowserSession();
  BrowserSession(const BrowserSession&) = delete;
  BrowserSession& operator=(const BrowserSession&) = delete;

  // Evaluates `expression` in the page and answers its value (by value: strings, numbers,
  // arrays, objects); throws std::runtime_error on an exception in the page or no answer in
  // time.
  nlohmann::json evaluate(const std::string& expression,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Real input, as a user gives it (Input.dispatchMouseEvent / Input.dispatchKeyEvent): the page
  // sees trusted events at CSS pixel (x, y) of its viewport. `modifiers` is the protocol's bit
  // set: kAlt, kCtrl, kMeta, kShift.
  static constexpr int kAlt = 1, kCtrl = 2, kMeta = 4, kShift = 8;
  struct Point {
    double x = 0, y = 0;
  };
  void click(Point at, int modifiers = 0);
  void doubleClick(Point at);
  // Presses at `from`, moves to `to` in `steps` moves, releases there.
  void drag(Point from, Point to, int steps = 8, int modifiers = 0);
  void mouse(const std::string& type, Point at, int modifiers = 0, int clickCount = 1);
  // One key pressed and released: a character ("a", "5") or a key name ("Enter", "Delete",
  // "Escape", "Backspace", "ArrowLeft", ...).
  void key(const std::string& key, int modifiers = 0);
  // Each character of `text` typed as one key.
  void type(const std::string& text);
  // The centre of the first element `selector` finds; throws when there is none.
  Point centerOf(const std::string& selector);

  // The viewport the page is laid out in, in CSS pixels.
  void setViewport(int width, int height);

  // Writes what the page shows now, `width` x `height` CSS pixels, as a PNG file.
  void screenshot(const std::string& path, int width = 1400, int height = 900);

  // Evaluates `expression` until it gives `expected` or `timeout` passes; answers the last value.
  // An exception in the page (its scripts not loaded yet) counts as not yet, until the deadline.
  nlohmann::json waitFor(const std::string& expression, const nlohmann::json& expected,
                         std::chrono::milliseconds timeout);

 private:
  nlohmann::json command(const std::string& method, const nlohmann::json& params, bool inPage,
                         std::chrono::milliseconds timeout);
  nlohmann::json readMessage(std::chrono::steady_clock::time_point deadline);

  jtest::TemporaryFolder profile_{"jhost-browser"};
  pid_t pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  std::string buffer_;
  int nextId_ = 1;
  std::string session_;
  bool dragging_ = false;  // a button is down: moves carry it
};
