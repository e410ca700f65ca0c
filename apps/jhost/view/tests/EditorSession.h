// EditorSession: `jhost edit GRAPH --view 127.0.0.1:0` run as a user runs it, with headless
// Chromium open at the address it prints (token included), for tests and benchmarks that patch
// a graph through the page with real mouse and key events.
//
// Every wait has a deadline. The destructor closes the browser and interrupts jhost (Ctrl-C), as
// a user ends it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BrowserSession.h"
#include "ChildProcess.h"

class EditorSession {
 public:
  // Starts `jhost <command> graph --view 127.0.0.1:0 --plugins <plug-in folder>` (command "edit",
  // or "run" for the read-only page) and waits for its printed address. Throws
  // std::runtime_error naming what jhost said when no address came.
  EditorSession(const std::string& command, const std::string& graph);
  ~EditorSession();
  EditorSession(const EditorSession&) = delete;
  EditorSession& operator=(const EditorSession&) = delete;

  // The address jhost printed, with its token.
  const std::string& url() const { return url_; }
  // What jhost wrote to its standard error so far.
  std::string err() const { return program_.err(); }

  // Opens another page on the same address, in a browser of its own (a second user).
  std::unique_ptr<BrowserSession> openPage(const std::string& browser) const;

 private:
  jtest::ChildProcess program_;
  std::string url_;
};

// Expressions for BrowserSession::evaluate that read what the editor page shows.
namespace editorpage {

// The page's own copy of the graph, as the server last sent it.
std::string graph();
// The current value of property `key` of module `name`, fetched from the server now.
std::string propertyNow(const std::string& name, const std::string& key);
// The CSS selector of module `name`'s hit area, and of its port "name.index" on side "in"/"out".
std::string face(const std::string& name);
std::string port(const std::string& end, const std::string& side);

}  // namespace editorpage
