#include "JReplayerObj.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <new>

#include "JBytesData.h"
#include "JDebugScope.h"
#include "JRegistrar.h"
#include "JComponent.h"
#include "JContent.h"
#include "JPathKind.h"
#include "JIntegerProperty.h"
#include "JStringProperty.h"

namespace {

using Clock = std::chrono::steady_clock;

JRegistrar<JReplayerObj> registration;

std::string seconds(std::uint64_t micros) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(micros) / 1e6);
  return text;
}

}  // namespace

JReplayerObj::JReplayerObj() : worker_(defaultPeriod) {
  numInputs = 0;
  numOutputs = 1;
}

// Copies the settings alone, so the copy starts idle, with readers and threads of its own.
JReplayerObj::JReplayerObj(const JReplayerObj& other)
    : JAddObj(other),
      file_(other.file()),
      chunk_(other.chunk()),
      loop_(other.loop()),
      timing_(other.timing()),
      worker_(other.period()) {}

JReplayerObj::~JReplayerObj() { close(); }

JObject* JReplayerObj::clone() const { return new (std::nothrow) JReplayerObj(*this); }

JString JReplayerObj::file() const {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  return file_;
}

// Values out of range are pulled in: 0 becomes 1, so a step always asks for at least one byte.
void JReplayerObj::setChunk(int chunk) { chunk_.store(std::clamp(chunk, 1, maxChunk)); }
void JReplayerObj::setPeriod(int period) { worker_.setPeriod(std::clamp(period, 1, maxPeriod)); }

void JReplayerObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  JObject::putObject(out, "file", file());
  JObject::putInteger(out, "chunk", chunk());
  JObject::putInteger(out, "period", period());
  JObject::putInteger(out, "loop", loop() ? 1 : 0);
  JObject::putInteger(out, "timing", timing() ? 1 : 0);
}

void JReplayerObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  // Without a "file" entry the present path stays, while the other settings fall back to their
  // defaults.
  if (auto* text = dynamic_cast<JString*>(JObject::getObject(in, "file"))) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    file_ = *text;
  }
  setChunk(JObject::getInteger(in, "chunk", defaultChunk));
  setPeriod(JObject::getInteger(in, "period", defaultPeriod));
  loop_.store(JObject::getInteger(in, "loop", 0) != 0);
  timing_.store(JObject::getInteger(in, "timing", 0) != 0);
}

void JReplayerObj::startup() {
  if (workerRunning()) return;
  // Set before the checks below, so a start that fails still counts as started, and a new "file"
  // then tries again by itself.
  started_ = true;
  const JString path = file();
  if (path.length() == 0) {
    JComponent::debug("no file to replay");
    return;
  }
  std::string reason;
  const JPathKind kind = pathKindOf(path.str(), &reason);
  if (kind == JPathKind::missing || kind == JPathKind::folder || kind == JPathKind::other) {
    if (kind == JPathKind::folder) reason = "it is a folder";
    if (kind == JPathKind::other) reason = "it is no file, pipe or device";
    JComponent::debug("cannot open '" + path.str() + "': " + reason);
    return;
  }
  {
    // The request left by an earlier close must be cleared before a thread starts, or its first
    // wait would end at once.
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopRequested_ = false;
  }
  std::string error;
  // Comes before timing: a pipe or device is played as it arrives, even with "timing" 1.
  if (kind == JPathKind::stream) {
    mode_ = Mode::stream;
  } else if (timing()) {
    if (!recording_.open(path.str(), &error)) {
      JComponent::debug(error);
      return;
    }
    mode_ = Mode::recording;
  } else {
    if (!reader_.open(path.str(), &error)) {
      JComponent::debug(error);
      return;
    }
    mode_ = Mode::file;
    worker_.start(name(), [this] { return step(); });
    return;
  }
  // Started last, because run chooses what to play by mode_.
  player_ = JThread(this);
  player_.start();
}

// The order matters. The stop request comes first, so a thread that wakes sees it; then the waits
// are ended and both threads finish; only then are the readers closed, since the threads use them
// without a lock.
void JReplayerObj::close() {
  JSerialPort stream;
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopRequested_ = true;
    // Copied under the lock and closed outside it, so closing does not hold up a thread that needs
    // stopMutex_.
    stream = stream_;
  }
  stopWake_.notify_all();
  stream.close();  // ends a wait for a pipe's bytes at once
  worker_.stop();
  player_.waitFor();
  player_ = JThread();
  reader_.close();
  recording_.close();
  mode_ = Mode::none;
  started_ = false;
}

void JReplayerObj::send(const std::string& bytes) {
  {
    std::lock_guard<std::mutex> lock(outputMutex_);
    output_ = JBlock::fromString(bytes);
  }
  // Only the one worker sends, so the value the host reads now is the one just set.
  broadcast(0);
  chunksSent_.fetch_add(1);
  // The count on the face: drawn again ten times a second at most, not once per chunk.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastRepaint_ >= std::chrono::milliseconds(100)) {
    lastRepaint_ = now;
    repaint();
  }
}

// Sends one chunk and returns true, or returns false once the reader gives nothing. chunk and loop
// are read anew on each call, so changes to them apply from the next step.
bool JReplayerObj::step() {
  const std::string bytes = reader_.next(chunk(), loop());
  if (bytes.empty()) {
    JComponent::debug("end of '" + file().str() + "' after " + std::to_string(reader_.delivered()) +
                      " bytes");
    return false;
  }
  send(bytes);
  return true;
}

bool JReplayerObj::stopping() {
  std::lock_guard<std::mutex> lock(stopMutex_);
  return stopRequested_;
}

// True when the time has come, false as soon as a stop is requested. A time already past returns
// at once, so late records go out without further delay.
bool JReplayerObj::waitUntil(Clock::time_point when) {
  std::unique_lock<std::mutex> lock(stopMutex_);
  return !stopWake_.wait_until(lock, when, [&] { return stopRequested_; });
}

void JReplayerObj::run() {
  JDebugScope scope(name());
  if (mode_ == Mode::recording) playRecording();
  if (mode_ == Mode::stream) playStream();
}

void JReplayerObj::playRecording() {
  const std::string path = file().str();
  long long bytes = 0;
  for (;;) {
    // Record times count from here, not from the record before, so delays do not add up: one
    // stamped 1,500 is due 1.5 ms after this. Each pass of a loop begins its own count.
    const Clock::time_point began = Clock::now();
    recording::Record record;
    recording::Reader::Status status;
    while ((status = recording_.next(&record)) == recording::Reader::Status::record) {
      // Gaps wait for their time too, so the line about one appears at the moment of the loss.
      if (!waitUntil(began + std::chrono::microseconds(record.micros))) return;
      if (record.kind == recording::Kind::gap) {
        JComponent::debug("gap in '" + path + "' at " + seconds(record.micros) + ": " + std::to_string(record.length) +
                          " bytes were not recorded there");
        continue;
      }
      bytes += static_cast<long long>(record.bytes.size());
      send(record.bytes);
    }
    if (status == recording::Reader::Status::torn) {
      JComponent::debug("'" + path + "' ends in a torn record after " + std::to_string(recording_.records()) +
                        " whole ones (cut short while recording?): played those");
    } else if (status == recording::Reader::Status::damaged) {
      JComponent::debug("'" + path + "' is damaged after " + std::to_string(recording_.records()) +
                        " records: played those");
    }
    // Without a single record a loop would spin without ever waiting.
    if (!loop() || recording_.records() == 0) break;
    recording_.rewind();
  }
  JComponent::debug("end of '" + path + "' after " + std::to_string(bytes) + " bytes");
}

void JReplayerObj::playStream() {
  const JString path = file();
  long long bytes = 0;
  char buffer[streamChunk];
  for (;;) {
    JSerialPort source;
    try {
      // Opened anew on each pass, so with "loop" a pipe whose writer has gone is waited on again.
      source = JSerialPort::byteSource(path);
    } catch (JException* e) {
      JComponent::debug(JException::adopt(e)->message());
      return;
    }
    {
      std::lock_guard<std::mutex> lock(stopMutex_);
      // Tested under the lock that close uses. Either close finds stream_ set and closes it, or
      // the request is seen here; a stop while the source was being opened is not missed.
      if (stopRequested_) return;
      stream_ = source;
    }
    try {
      for (;;) {
        const int got = source.read(buffer, streamChunk, -1);
        bytes += got;
        send(std::string(buffer, static_cast<std::size_t>(got)));
      }
    } catch (JException* e) {
      JException::adopt(e);  // the end of the stream, or close()
    }
    source.close();
    // An exception from read may mean the end or a close; after a close neither a new pass nor the
    // end line follows.
    if (stopping()) return;
    if (!loop()) break;
  }
  JComponent::debug("end of '" + path.str() + "' after " + std::to_string(bytes) + " bytes");
}

JArray JReplayerObj::getProperties() {
  JArray properties;
  properties.append(JStringProperty("file", file()));
  properties.append(JIntegerProperty("chunk", chunk(), 1, maxChunk));
  properties.append(JIntegerProperty("period", period(), 1, maxPeriod));
  properties.append(JIntegerProperty("loop", loop() ? 1 : 0, 0, 1));
  properties.append(JIntegerProperty("timing", timing() ? 1 : 0, 0, 1));
  return properties;
}

unsigned char JReplayerObj::updateProperty(JProperty& property) {
  const JString name = property.getName();
  if (auto* entered = dynamic_cast<JStringProperty*>(&property)) {
    if (!(name == "file")) return 0;
    const bool restart = started_;
    // started_ was saved first because close clears it. The file changes only while no thread is
    // playing, and the new one starts from its beginning.
    if (restart) close();
    {
      std::lock_guard<std::mutex> lock(settingsMutex_);
      file_ = entered->getValue();
    }
    if (restart) startup();
    return 1;
  }
  auto* entered = dynamic_cast<JIntegerProperty*>(&property);
  if (entered == nullptr) return 0;
  if (name == "chunk") {
    setChunk(entered->getValue());
  } else if (name == "period") {
    setPeriod(entered->getValue());
  } else if (name == "loop") {
    loop_.store(entered->getValue() != 0);
  } else if (name == "timing") {
    // Takes effect at the next start, as a new file does: restart when running.
    const bool restart = started_;
    // timing decides in startup which reader and thread are used, so it cannot change in mid-play.
    // chunk, period and loop are set without a restart.
    if (restart) close();
    timing_.store(entered->getValue() != 0);
    if (restart) startup();
  } else {
    return 0;
  }
  return 1;
}

JString JReplayerObj::outputTag(int port) { return port == 0 ? JString("data") : JString(); }
int JReplayerObj::outputType(int) { return JBytesData::id; }

void JReplayerObj::access(int, JLinkObj&, const JDataType& data) {
  // send replaces output_ from a playing thread, so it is read under the same lock.
  std::lock_guard<std::mutex> lock(outputMutex_);
  data.setValue(output_);
}

std::vector<JModuleNeeds::File> JReplayerObj::filesRead() {
  const JString path = file();
  if (path.length() == 0) return {};
  return {{path.str(), "the file it plays", true, ""}};
}

std::vector<JModuleNeeds::Setting> JReplayerObj::settingsNeeded() {
  return {{"file", "the file to play, such as \"file\": \"tracker-session.jhrec\""}};
}

void JReplayerObj::draw(JGraphics g, int x, int y, int width, int height) {
  const int third = height / 3;
  const JString path = file();
  const std::uint64_t sent = chunksSent();
  drawText(g, JString("Replayer"), JRect(x, y, width, third));
  drawText(g, path.length() > 0 ? path : JString("no file"), JRect(x, y + third, width, third));
  drawText(g, JString::fromStd(std::to_string(sent) + (sent == 1 ? " chunk" : " chunks")),
           JRect(x, y + 2 * third, width, height - 2 * third));
}
