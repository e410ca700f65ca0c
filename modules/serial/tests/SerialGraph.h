// A JSerialObj in a running graph, with a pseudo-terminal as its device: a source feeds its
// "write" (and, when asked, its "enable") input, a sink records its "data" and "state" outputs.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "JBytesData.h"
#include "JContent.h"
#include "JContentJson.h"
#include "JIntegerData.h"
#include "PseudoTerminal.h"
#include "Runtime.h"
#include "JSerialObj.h"
#include "JTestSupport.h"

namespace jtest::serial {

#define REQUIRE_PTY()                                                                     \
  if (!jtest::PseudoTerminal::supported()) GTEST_SKIP() << "no pseudo-terminals on this system"

// `Host` is the runtime the graph runs in: jhost::Runtime, or one that behaves otherwise in a
// way a test is after.
template <class Host>
struct BasicSerialGraph {
  // `port` and the rest of the module's graph-file content ("baud", ...). With `linkEnable` the
  // source's integer output drives "enable"; otherwise the port opens at start-up.
  explicit BasicSerialGraph(const std::string& port, nlohmann::ordered_json content = nlohmann::ordered_json::object(),
                       bool linkEnable = false) {
    content["port"] = port;
    auto made = std::make_unique<JSerialObj>();
    jhost::JJsonDictionary dictionary(std::move(content));
    made->readContent(dictionary);
    serial = static_cast<JSerialObj*>(&runtime.add("serial", std::move(made)));
    source = static_cast<JTestSourceObj*>(&runtime.add(
        "source", std::make_unique<JTestSourceObj>(std::vector<int>{JBytesData::id, JIntegerData::id})));
    sink = static_cast<JTestSinkObj*>(&runtime.add(
        "sink", std::make_unique<JTestSinkObj>(std::vector<int>{JBytesData::id, JIntegerData::id})));
    runtime.link("source.0", "serial.write");
    if (linkEnable) runtime.link("source.1", "serial.enable");
    data = &runtime.link("serial.data", "sink.0");
    runtime.link("serial.state", "sink.1");
  }
  ~BasicSerialGraph() { serial->close(); }

  bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return runtime.runUntil(done, timeout);
  }
  // Runs until "state" has delivered `value` as its latest value.
  bool untilState(int value, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return until([&] {
      const auto states = sink->integers(1);
      return !states.empty() && states.back() == value;
    }, timeout);
  }
  std::string received() const {
    std::string bytes;
    for (const std::string& chunk : sink->blocks(0)) bytes += chunk;
    return bytes;
  }
  bool untilReceived(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return until([&] { return received().size() >= count; }, timeout);
  }
  // Texts of the debug lines holding `part`.
  std::vector<std::string> lines(const std::string& part) const { return debug.textsWith(part); }

  jtest::DebugCapture debug;
  Host runtime;
  JSerialObj* serial;
  JTestSourceObj* source;
  JTestSinkObj* sink;
  JLinkObj* data;  // serial.data -> sink.0
};

using SerialGraph = BasicSerialGraph<jhost::Runtime>;

// Points `link` at `target`, replacing what it pointed at in one step, as udev does when a
// device comes back.
inline void pointLink(const std::string& link, const std::string& target) {
  const std::string fresh = link + ".new";
  std::filesystem::remove(fresh);
  std::filesystem::create_symlink(target, fresh);
  std::filesystem::rename(fresh, link);
}

inline std::string everyByteValue() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

}  // namespace jtest::serial
