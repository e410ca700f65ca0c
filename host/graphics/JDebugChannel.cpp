#include "JDebugChannel.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

#include "JDebugScope.h"
#include "platform/SystemPlatform.h"

namespace platform = jhost::platform;

namespace {

// The one channel of the process. A single mutex orders every line, whatever the destination,
// so lines from different threads never interleave and a switch of destination never tears one.
struct Channel {
  std::mutex mutex;
  std::FILE* file = nullptr;  // owned; null when writing to stderr or a sink
  JDebugChannel::Sink sink;   // set while captured
};

Channel& channel() {
  // Never destroyed: modules may still write from static destructors at exit.
  static Channel* c = new Channel;
  return *c;
}

void closeFileLocked(Channel& c) {
  if (c.file != nullptr) std::fclose(c.file);
  c.file = nullptr;
}


// A debug line stays one line in a stream: breaks inside the text become spaces.
std::string oneLine(std::string text) {
  for (char& ch : text) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  return text;
}

}  // namespace

void JDebugChannel::write(const char* text) {
  const std::string body = text != nullptr ? text : "";
  const std::string module = JDebugScope::currentModule();
  Channel& c = channel();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.sink) {
    c.sink(module, body);
    return;
  }
  std::FILE* out = c.file != nullptr ? c.file : stderr;
  const std::string line = format(module, oneLine(body)) + "\n";
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

void JDebugChannel::toStderr() {
  Channel& c = channel();
  std::lock_guard<std::mutex> lock(c.mutex);
  closeFileLocked(c);
  c.sink = nullptr;
}

bool JDebugChannel::toFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) return false;
  Channel& c = channel();
  std::lock_guard<std::mutex> lock(c.mutex);
  closeFileLocked(c);
  c.file = file;
  c.sink = nullptr;
  return true;
}

void JDebugChannel::capture(Sink sink) {
  Channel& c = channel();
  std::lock_guard<std::mutex> lock(c.mutex);
  closeFileLocked(c);
  c.sink = std::move(sink);
}

std::string JDebugChannel::format(const std::string& module, const std::string& text) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  const std::tm local = platform::localTime(seconds);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                local.tm_sec, millis);
  std::string line = stamp;
  line += " [";
  // Lines written outside any module call come from the host itself.
  line += module.empty() ? "host" : module;
  line += "] ";
  line += text;
  return line;
}
