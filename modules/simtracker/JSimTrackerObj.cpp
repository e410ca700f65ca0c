#include "JSimTrackerObj.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "JClassRegistry.h"
#include "JContent.h"
#include "JProperty.h"

namespace {

using Clock = std::chrono::steady_clock;

struct SettingSpec {
  const char* name;
  int min, max, fallback;
};

constexpr SettingSpec settingSpecs[] = {
    {"stations", 1, simtracker::maxStations, 1},
    {"rate", 0, JSimTrackerObj::maxRate, 0},
    {"chunk", 0, JSimTrackerObj::maxChunk, 0},
    {"seed", -2147483647 - 1, 2147483647, 1},
};

constexpr int maxVaryingChunk = 2 * simtracker::recordLength;

JRegistrar<JSimTrackerObj> registration;

}  // namespace

JSimTrackerObj::JSimTrackerObj()
    : motion_(static_cast<std::uint32_t>(settings_.seed)),
      chunkSizes_(static_cast<std::uint32_t>(settings_.seed)) {
  numInputs = 1;
  numOutputs = 1;
}

JSimTrackerObj::JSimTrackerObj(const JSimTrackerObj& other)
    : JAddObj(other),
      settings_([&] {
        std::lock_guard<std::mutex> lock(other.mutex_);
        return other.settings_;
      }()),
      motion_(static_cast<std::uint32_t>(settings_.seed)),
      chunkSizes_(static_cast<std::uint32_t>(settings_.seed)) {}

JSimTrackerObj::~JSimTrackerObj() { stopWorker(); }

JObject* JSimTrackerObj::clone() const { return new (std::nothrow) JSimTrackerObj(*this); }

void JSimTrackerObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  std::lock_guard<std::mutex> lock(mutex_);
  JObject::putInteger(out, "stations", settings_.stations);
  JObject::putInteger(out, "rate", settings_.rate);
  JObject::putInteger(out, "chunk", settings_.chunk);
  JObject::putInteger(out, "seed", settings_.seed);
}

void JSimTrackerObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const SettingSpec& spec : settingSpecs) {
    applySetting(spec.name, JObject::getInteger(in, spec.name, spec.fallback));
  }
}

void JSimTrackerObj::applySetting(const std::string& name, int value) {
  for (const SettingSpec& spec : settingSpecs) {
    if (name != spec.name) continue;
    value = std::clamp(value, spec.min, spec.max);
    if (name == "stations") settings_.stations = value;
    if (name == "rate") settings_.rate = value;
    if (name == "chunk") settings_.chunk = value;
    if (name == "seed") {
      settings_.seed = value;
      motion_ = simtracker::Motion(static_cast<std::uint32_t>(value));
      chunkSizes_.seed(static_cast<std::uint32_t>(value));
      cycle_ = 0;
    }
  }
}

JArray JSimTrackerObj::getProperties() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int values[] = {settings_.stations, settings_.rate, settings_.chunk, settings_.seed};
  JArray properties;
  for (int i = 0; i < 4; ++i) {
    const SettingSpec& spec = settingSpecs[i];
    properties.append(JIntegerProperty(spec.name, values[i], spec.min, spec.max));
  }
  return properties;
}

unsigned char JSimTrackerObj::updateProperty(JProperty& property) {
  auto* integer = dynamic_cast<JIntegerProperty*>(&property);
  if (integer == nullptr) return 0;
  const std::string name = property.getName().str();
  const bool known = std::any_of(std::begin(settingSpecs), std::end(settingSpecs),
                                 [&](const SettingSpec& spec) { return name == spec.name; });
  if (!known) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  applySetting(name, integer->getValue());
  return 1;
}

JString JSimTrackerObj::inputTag(int port) { return port == 0 ? JString("command") : JString(); }
JString JSimTrackerObj::outputTag(int port) { return port == 0 ? JString("data") : JString(); }
int JSimTrackerObj::inputType(int /*port*/) { return JBytesData::id; }
int JSimTrackerObj::outputType(int /*port*/) { return JBytesData::id; }

void JSimTrackerObj::draw(JGraphics g, int x, int y, int width, int height) {
  drawText(g, "Sim tracker", JRect(x, y, width, height));
}

void JSimTrackerObj::access(int port, JLinkObj& /*link*/, const JDataType& data) {
  if (port != 0) return;
  std::lock_guard<std::mutex> lock(outputMutex_);
  data.setValue(output_);
}

void JSimTrackerObj::engine(int port, JLinkObj& link) {
  if (port != 0) return;
  JBlock bytes;
  link.access(JBytesData(bytes));
  const char* data = bytes;
  bool wantsOutput = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < bytes.size(); ++i) {
      switch (data[i]) {
        case 'C':
          if (!continuous_) restartPacing_ = true;
          continuous_ = true;
          wantsOutput = true;
          break;
        case 'c':
          continuous_ = false;
          break;
        case 'P':
          pendingPolls_ = std::min(pendingPolls_ + 1, maxPendingPolls);
          wantsOutput = true;
          break;
        default:
          break;  // line ends and anything the device would not understand
      }
    }
  }
  if (wantsOutput) ensureWorker();
  wake_.notify_all();
}

void JSimTrackerObj::reset() { stopWorker(); }
void JSimTrackerObj::close() { stopWorker(); }

void JSimTrackerObj::ensureWorker() {
  if (workerStarted_) return;
  workerStarted_ = true;
  worker_ = JThread(this);
  worker_.start();
}

void JSimTrackerObj::stopWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    continuous_ = false;
    pendingPolls_ = 0;
  }
  wake_.notify_all();
  worker_.waitFor();
  worker_ = JThread();
  workerStarted_ = false;
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = false;
}

double JSimTrackerObj::cyclesPerSecond() const {
  if (settings_.rate > 0) return settings_.rate;
  return static_cast<double>(defaultRecordsPerSecond) / settings_.stations;
}

std::vector<std::string> JSimTrackerObj::nextReply() {
  const double seconds = static_cast<double>(cycle_) / cyclesPerSecond();
  ++cycle_;
  std::string bytes;
  for (int station = 1; station <= settings_.stations; ++station) {
    bytes += simtracker::formatRecord(station, motion_.at(station, seconds));
  }
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t size = settings_.chunk > 0 ? static_cast<std::size_t>(settings_.chunk)
                                           : 1 + chunkSizes_() % maxVaryingChunk;
    size = std::min(size, bytes.size() - at);
    chunks.push_back(bytes.substr(at, size));
    at += size;
  }
  return chunks;
}

void JSimTrackerObj::send(const std::vector<std::string>& chunks) {
  for (const std::string& chunk : chunks) {
    {
      std::lock_guard<std::mutex> lock(outputMutex_);
      output_ = JBlock::fromString(chunk);
    }
    // Only this thread sends, so the value the host reads now is the one just set.
    broadcast(0);
  }
}

void JSimTrackerObj::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  Clock::time_point due = Clock::now();
  while (!stopping_) {
    if (pendingPolls_ > 0) {
      --pendingPolls_;
      const auto chunks = nextReply();
      lock.unlock();
      send(chunks);
      lock.lock();
      continue;
    }
    if (!continuous_) {
      wake_.wait(lock, [&] { return stopping_ || continuous_ || pendingPolls_ > 0; });
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (restartPacing_) {
      restartPacing_ = false;
      due = now;
    }
    if (now < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / cyclesPerSecond()));
    // A late worker does not send a burst to catch up: it goes on from now.
    due = std::max(due + period, now);
    const auto chunks = nextReply();
    lock.unlock();
    send(chunks);
    lock.lock();
  }
}

int JSimTrackerObj::stations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_.stations;
}
int JSimTrackerObj::rate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_.rate;
}
int JSimTrackerObj::chunk() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_.chunk;
}
int JSimTrackerObj::seed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_.seed;
}
bool JSimTrackerObj::continuous() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return continuous_;
}
bool JSimTrackerObj::workerRunning() const { return workerStarted_ && worker_.isRunning(); }
