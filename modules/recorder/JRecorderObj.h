// JRecorderObj: records the bytes arriving on its input to a file, each chunk with its arrival
// time, in the recording format (RecordingFormat.h, docs/recording.md) that JReplayerObj plays
// back at the recorded pace with "timing" 1.
//
// Ports: input 0 "bytes" (bytes), the chunks to record. No outputs.
//
// Settings (properties and graph-file keys)
//   "file"   the recording to write, relative to the current folder; made anew at start-up
//   "queue"  bytes that may wait for the disk, 4,096 to 67,108,864 (default 1,048,576)
//
// Writes never hold the host thread: a writer thread of its own takes the chunks from a queue
// bounded in bytes. Should the disk fall that far behind, the chunks that do not fit are counted
// and marked in the file as a gap (when recording goes on, and at the end), with one debug line
// per gap; nothing is lost silently. The writer flushes the file whenever it has caught up, so a
// crash leaves every chunk written up to the last flush readable (the replayer reports the torn
// record a crash can leave at the end). close and destruction write what is queued, flush and
// close the file, with one debug line saying what was recorded.
//
// Threads. The host thread calls every operation; engine only queues. The writer thread writes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "JAddObj.h"
#include "JModuleNeeds.h"
#include "JString.h"
#include "JThread.h"

class JRecorderObj : public JAddObj, public JModuleNeeds {
 public:
  static constexpr int defaultQueue = 1 << 20;
  static constexpr int minQueue = 4096;
  static constexpr int maxQueue = 64 << 20;

  JRecorderObj();
  // Copies the settings; the copy records nothing until started.
  JRecorderObj(const JRecorderObj& other);
  JRecorderObj& operator=(const JRecorderObj&) = delete;
  ~JRecorderObj() override;

  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;
  const char* className() const override { return "JRecorderObj"; }
  JObject* clone() const override;
  void startup() override;
  void close() override;
  JArray getProperties() override;
  unsigned char updateProperty(JProperty& property) override;
  JString inputTag(int port) override;
  int inputType(int port) override;
  void draw(JGraphics g, int x, int y, int width, int height) override;
  void engine(int port, JLinkObj& link) override;
  void run() override;

  // --- host extension (JModuleNeeds); host thread, before startup: a file to write to ---
  std::vector<File> filesRead() override { return {}; }
  std::vector<Setting> settingsNeeded() override;

  // Any thread.
  JString file() const;
  int queueBound() const;
  bool recording() const;
  std::uint64_t chunksWritten() const;
  std::uint64_t bytesLost() const;

 private:
  struct Item {
    bool gap;
    std::uint64_t micros;
    std::string bytes;
    std::uint32_t lost;
  };
  void stopWriter();
  bool writeItem(const Item& item);  // writer thread

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  JString file_;                // guarded by mutex_
  int queueBound_ = defaultQueue;  // guarded by mutex_
  std::deque<Item> queue_;      // guarded by mutex_
  std::size_t queuedBytes_ = 0; // guarded by mutex_
  std::uint32_t lostPending_ = 0;     // guarded by mutex_: bytes lost since the last gap mark
  std::uint64_t lostSince_ = 0;       // guarded by mutex_: when that loss began
  std::uint64_t lostTotal_ = 0;       // guarded by mutex_
  std::uint64_t written_ = 0;         // guarded by mutex_
  bool stopping_ = false;       // guarded by mutex_
  bool recording_ = false;      // guarded by mutex_

  // The host thread only, and the writer while it runs.
  std::FILE* out_ = nullptr;
  std::chrono::steady_clock::time_point began_;
  std::chrono::steady_clock::time_point lastRepaint_;  // the writer: when it last asked for a redraw
  JThread writer_;
};
