/*
 * Records incoming bytes to a file, keeping the thread that delivers them free of disk work.
 * engine stamps each chunk with its time and puts it in a queue; run, on a writer thread, takes
 * the queue in batches and writes them out. When the queue is full, chunks are dropped whole and a
 * gap record marks where and how much. mutex_ guards the settings, queue and counters the two
 * sides share, while out_ is set before the writer starts and closed only after it has ended.
 * startup and stopWriter bracket a recording.
 */
#include "JRecorderObj.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "JBytesData.h"
#include "JDebugScope.h"
#include "JRegistrar.h"
#include "JComponent.h"
#include "JContent.h"
#include "JIntegerProperty.h"
#include "JStringProperty.h"
#include "RecordingFormat.h"

namespace {

JRegistrar<JRecorderObj> registration;

// Three decimals, rounded: 1234567 microseconds give "1.235 s".
std::string seconds(std::uint64_t micros) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(micros) / 1e6);
  return text;
}

}  // namespace

JRecorderObj::JRecorderObj() {
  numInputs = 1;
  numOutputs = 0;
}

// Takes the settings only, each read under the other's lock; the open file, writer thread, queue
// and counters stay with the original.
JRecorderObj::JRecorderObj(const JRecorderObj& other) : JAddObj(other), file_(other.file()), queueBound_(other.queueBound()) {}

// The writer uses this object's members, so it must have ended before they go.
JRecorderObj::~JRecorderObj() { stopWriter(); }

JObject* JRecorderObj::clone() const { return new (std::nothrow) JRecorderObj(*this); }

// Gives a copy made under the lock. Like the getters below, it must not be called with mutex_
// held, since a std::mutex cannot be locked twice by one thread.
JString JRecorderObj::file() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_;
}
int JRecorderObj::queueBound() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queueBound_;
}
bool JRecorderObj::recording() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recording_;
}
std::uint64_t JRecorderObj::chunksWritten() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}
std::uint64_t JRecorderObj::bytesLost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lostTotal_;
}

void JRecorderObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  JObject::putObject(out, "file", file());
  JObject::putInteger(out, "queue", queueBound());
}

void JRecorderObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  JString path;
  if (auto* text = dynamic_cast<JString*>(JObject::getObject(in, "file"))) path = *text;
  const int queue = std::clamp(JObject::getInteger(in, "queue", defaultQueue), minQueue, maxQueue);
  // A recording under way keeps its open file, as startup alone turns file_ into one; the new
  // bound counts from the next delivery.
  std::lock_guard<std::mutex> lock(mutex_);
  file_ = path;
  queueBound_ = queue;
}

JArray JRecorderObj::getProperties() {
  JArray properties;
  properties.append(JStringProperty("file", file()));
  properties.append(JIntegerProperty("queue", queueBound(), minQueue, maxQueue));
  return properties;
}

unsigned char JRecorderObj::updateProperty(JProperty& property) {
  const JString name = property.getName();
  if (auto* text = dynamic_cast<JStringProperty*>(&property); text != nullptr && name == "file") {
    // A new file ends the recording under way and starts the new one.
    const bool restart = recording();
    // Stopped before file_ changes, because stopWriter's closing message names file_.
    if (restart) stopWriter();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      file_ = text->getValue();
    }
    if (restart) startup();
    return 1;
  }
  if (auto* number = dynamic_cast<JIntegerProperty*>(&property); number != nullptr && name == "queue") {
    std::lock_guard<std::mutex> lock(mutex_);
    queueBound_ = std::clamp(number->getValue(), minQueue, maxQueue);
    return 1;
  }
  return 0;
}

JString JRecorderObj::inputTag(int port) { return port == 0 ? JString("bytes") : JString(); }
int JRecorderObj::inputType(int /*port*/) { return JBytesData::id; }

void JRecorderObj::draw(JGraphics g, int x, int y, int width, int height) {
  const int third = height / 3;
  const JString path = file();
  const std::uint64_t written = chunksWritten();
  drawText(g, JString("Recorder"), JRect(x, y, width, third));
  drawText(g, path.length() > 0 ? path : JString("no file"), JRect(x, y + third, width, third));
  // The last row takes what the division leaves: a height of 32 gives rows of 10, 10 and 12.
  drawText(g, JString::fromStd(std::to_string(written) + (written == 1 ? " chunk" : " chunks")),
           JRect(x, y + 2 * third, width, height - 2 * third));
}

void JRecorderObj::startup() {
  if (recording()) return;
  const JString path = file();
  if (path.length() == 0) {
    JComponent::debug("no file to record to: set \"file\"");
    return;
  }
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    JComponent::debug("cannot record to '" + path.str() + "': " + std::strerror(errno));
    return;
  }
  // Flushed at once, so that a file that cannot be written shows up here, before a thread is
  // started.
  if (std::fwrite(recording::magic, 1, recording::magicLength, out) != recording::magicLength || std::fflush(out) != 0) {
    JComponent::debug("cannot write to '" + path.str() + "': " + std::strerror(errno));
    std::fclose(out);
    return;
  }
  out_ = out;
  began_ = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Must be cleared before the writer starts: with it set and the queue empty, run would end at
    // once.
    stopping_ = false;
    recording_ = true;
    written_ = 0;
    lostTotal_ = 0;
    lostPending_ = 0;
  }
  writer_ = JThread(this);
  writer_.start();
}

void JRecorderObj::close() { stopWriter(); }

void JRecorderObj::engine(int port, JLinkObj& link) {
  if (port != 0) return;
  JBlock block;
  link.access(JBytesData(block));
  const auto micros = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began_).count());
  // Copied before the lock is taken, to hold it only briefly.
  std::string bytes(static_cast<const char*>(block), static_cast<std::size_t>(block.size()));
  bool tell = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!recording_ || bytes.empty()) return;
    // With a bound of 1000 and 900 bytes counted, a chunk of 100 still fits and one of 101 is
    // lost. The count includes the batch being written, which run subtracts only afterwards.
    if (queuedBytes_ + bytes.size() > static_cast<std::size_t>(queueBound_)) {
      // True for the first loss of a gap only, so a long gap is reported once.
      tell = lostPending_ == 0;
      if (tell) lostSince_ = micros;
      lostPending_ += static_cast<std::uint32_t>(bytes.size());
      lostTotal_ += bytes.size();
    } else {
      if (lostPending_ > 0) {
        // Queued ahead of the chunk that fits, so records stay in time order. Losing 200 bytes at
        // 5 s and 300 at 6 s makes one gap at 5 s of 500 bytes.
        queue_.push_back({true, lostSince_, {}, lostPending_});
        lostPending_ = 0;
      }
      queuedBytes_ += bytes.size();
      queue_.push_back({false, micros, std::move(bytes), 0});
    }
  }
  wake_.notify_all();
  // Reported after the lock is released, because queueBound() takes it again.
  if (tell) {
    JComponent::debug("the disk falls behind by more than " + std::to_string(queueBound()) +
                      " bytes: what does not fit is not recorded, counted and marked as a gap at " + seconds(micros));
  }
}

bool JRecorderObj::writeItem(const Item& item) {
  const std::string record = item.gap ? recording::encode(recording::Kind::gap, item.micros, "", item.lost)
                                      : recording::encode(recording::Kind::data, item.micros, item.bytes);
  return std::fwrite(record.data(), 1, record.size(), out_) == record.size();
}

void JRecorderObj::run() {
  JDebugScope scope(name());
  bool failed = false;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // A stop counts only once the queue is empty, so everything queued before it is still handled.
    if (queue_.empty() && stopping_) break;
    std::deque<Item> batch;
    // Taking the whole queue lets engine go on adding while the disk is busy.
    batch.swap(queue_);
    lock.unlock();
    std::size_t bytes = 0;
    std::uint64_t chunks = 0;
    for (const Item& item : batch) {
      // After the first failure nothing more is written, but batches are still taken off, so the
      // queue cannot fill up; the message comes once.
      if (!failed && !writeItem(item)) {
        failed = true;
        JComponent::debug("cannot write the recording: " + std::string(std::strerror(errno)));
      }
      if (!item.gap) {
        bytes += item.bytes.size();
        ++chunks;
      }
    }
    // Caught up: what is written so far survives a crash.
    if (!failed) std::fflush(out_);
    lock.lock();
    queuedBytes_ -= bytes;
    if (!failed) written_ += chunks;
    // The count on the face: drawn again ten times a second at most, not once per chunk.
    const auto now = std::chrono::steady_clock::now();
    if (!failed && chunks > 0 && now - lastRepaint_ >= std::chrono::milliseconds(100)) {
      lastRepaint_ = now;
      // Released for the repaint, since draw reads its values through getters that lock mutex_.
      lock.unlock();
      repaint();
      lock.lock();
    }
  }
  // Bytes lost after the last chunk that fitted are marked at the end.
  if (lostPending_ > 0 && !failed) {
    const Item gap{true, lostSince_, {}, lostPending_};
    lostPending_ = 0;
    lock.unlock();
    writeItem(gap);
    lock.lock();
  }
}

// Does nothing when no recording runs, so close and the destructor may both call it. The caller
// must not hold mutex_: the writer needs it to finish.
void JRecorderObj::stopWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!recording_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  // The file may be closed only after this wait, as the writer may still be writing its last batch
  // or gap.
  writer_.waitFor();
  writer_ = JThread();
  std::fflush(out_);
  std::fclose(out_);
  out_ = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  recording_ = false;
  std::string line = "recorded " + std::to_string(written_) + " chunks to '" + file_.str() + "'";
  if (lostTotal_ > 0) line += ", " + std::to_string(lostTotal_) + " bytes lost in gaps";
  JComponent::debug(line);
}

// Asks for "file" alone, as "queue" has a default.
std::vector<JModuleNeeds::Setting> JRecorderObj::settingsNeeded() {
  return {{"file", "the recording to write, such as \"file\": \"tracker-session.jhrec\""}};
}
