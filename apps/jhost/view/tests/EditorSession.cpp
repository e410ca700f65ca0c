/*
 * Starts a jhost child process, scans its output until an address with a token appears, and opens
 * browser pages on that address. The editorpage functions only build strings, JavaScript
 * expressions or CSS selectors, for a page to evaluate.
 */
#include "EditorSession.h"

#include <regex>
#include <stdexcept>
#include <thread>

namespace {

constexpr auto kAddressDeadline = std::chrono::seconds(20);

}  // namespace

EditorSession::EditorSession(const std::string& command, const std::string& graph)
    : program_(JHOST_PROGRAM, {command, graph, "--view", "127.0.0.1:0", "--plugins", JHOST_PLUGIN_FOLDER}) {
  if (!program_.started()) throw std::runtime_error("jhost did not start: " + program_.startError());
  static const std::regex address(R"(http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-fA-F]+)");
  const auto deadline = std::chrono::steady_clock::now() + kAddressDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    // Both streams are joined, so the address is found whichever one carries it.
    const std::string said = program_.err() + program_.out();
    std::smatch match;
    if (std::regex_search(said, match, address)) {
      url_ = match.str();
      return;
    }
    // Polled: the child's output is collected by a thread of ChildProcess.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A throw here skips ~EditorSession, so only program_'s own destructor deals with the child.
  throw std::runtime_error("jhost " + command + " printed no address with a token: " + program_.err());
}

EditorSession::~EditorSession() {
  program_.interrupt();
  program_.wait(std::chrono::seconds(10));
}

std::unique_ptr<BrowserSession> EditorSession::openPage(const std::string& browser) const {
  return std::make_unique<BrowserSession>(browser, url_);
}

namespace editorpage {

std::string graph() { return "editor.graph"; }

std::string propertyNow(const std::string& name, const std::string& key) {
  // dump() quotes and escapes the names as JavaScript strings. An unknown module or property makes
  // find() give undefined, and the promise rejects.
  return "fetch('/api/graph').then(r => r.json()).then(g => g.modules.find(m => m.name === " +
         nlohmann::json(name).dump() + ").properties.find(p => p.key === " + nlohmann::json(key).dump() +
         ").value)";
}

std::string face(const std::string& name) {
  return ".ed-module[data-name=" + nlohmann::json(name).dump() + "] .ed-face";
}

std::string port(const std::string& end, const std::string& side) {
  // The quotes from dump() are needed because of the dot: port("net.0", "in") gives
  // circle.ed-in[data-port="net.0"].
  return "circle.ed-" + side + "[data-port=" + nlohmann::json(end).dump() + "]";
}

}  // namespace editorpage
