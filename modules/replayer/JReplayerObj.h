// JReplayerObj: plays bytes back into a graph, as a serial line or a socket would deliver them.
// Output 0 "data" (bytes) gives them in chunks. No inputs.
//
// What "file" names decides how:
//   a regular file, "timing" 0   its bytes in chunks of "chunk" bytes, one per "period"; the last
//                                chunk may be shorter
//   a recording, "timing" 1      its chunks as JRecorderObj recorded them, at the recorded pace
//                                (RecordingFormat.h); gaps in it and a torn last record are
//                                reported with one debug line each
//   a named pipe or a character device (a tty)   its bytes as they come, one chunk per read, at
//                                most 4,096 bytes, whatever "timing"; the end of the stream (its
//                                last writer gone) ends it
// With "loop" the file starts again after its end (a pipe waits for its next writer), otherwise
// the module stops there.
//
// Settings (properties and graph-file keys)
//   "file"    path of the file, relative to the current folder (default none)
//   "chunk"   bytes per chunk, 1 to 65536 (default 47)
//   "period"  milliseconds between chunks, 1 to 60000 (default 10)
//   "loop"    1 plays the file again and again, 0 once (default 0)
//   "timing"  1 plays a recording at its recorded pace, 0 the file's bytes as they are (default 0)
// Out-of-range numbers are clamped; a loop or timing value other than 0 counts as 1.
//
// A file that cannot be opened gives one debug line and no output, and so does a missing
// "file"; the end of a file played once gives one more.
//
// Threads: startup opens the file and starts a worker that reads and sends the chunks; close and
// the destructor stop it (ending a wait for a pipe's bytes at once) and wait for it. Changing
// "file" while running starts the new file.
#pragma once

#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ChunkReader.h"
#include "JAddObj.h"
#include "JBlock.h"
#include "JModuleNeeds.h"
#include "JPacedWorker.h"
#include "JSerialPort.h"
#include "JString.h"
#include "JThread.h"
#include "RecordingFormat.h"

class JReplayerObj : public JAddObj, public JModuleNeeds {
 public:
  static constexpr int defaultChunk = 47;
  static constexpr int maxChunk = 65536;
  static constexpr int defaultPeriod = 10;
  static constexpr int maxPeriod = 60000;
  static constexpr int streamChunk = 4096;

  JReplayerObj();
  // Copies the settings; the copy has its own worker and file, and starts idle.
  JReplayerObj(const JReplayerObj& other);
  JReplayerObj& operator=(const JReplayerObj&) = delete;
  ~JReplayerObj() override;

  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;
  const char* className() const override { return "JReplayerObj"; }
  JObject* clone() const override;
  void startup() override;
  void close() override;
  JArray getProperties() override;
  unsigned char updateProperty(JProperty& property) override;
  JString outputTag(int port) override;
  int outputType(int port) override;
  void access(int port, JLinkObj& link, const JDataType& data) override;
  // The worker of recordings and streams.
  void run() override;

  // --- host extension (JModuleNeeds); host thread, before startup: the file it plays ---
  std::vector<File> filesRead() override;
  std::vector<Setting> settingsNeeded() override;

  JString file() const;
  int chunk() const { return chunk_.load(); }
  int period() const { return worker_.period(); }
  bool loop() const { return loop_.load(); }
  bool timing() const { return timing_.load(); }
  bool workerRunning() const { return worker_.running() || player_.isRunning(); }
  // Chunks sent since the module was made.
  std::uint64_t chunksSent() const { return chunksSent_.load(); }
  // "Replayer", its file and the chunks sent. Host thread.
  void draw(JGraphics g, int x, int y, int width, int height) override;

 private:
  enum class Mode { none, file, recording, stream };

  void setChunk(int chunk);
  void setPeriod(int period);
  bool step();
  void send(const std::string& bytes);
  void playRecording();
  void playStream();
  // Waits until `when`; false when stopped meanwhile.
  bool waitUntil(std::chrono::steady_clock::time_point when);
  bool stopping();

  mutable std::mutex settingsMutex_;
  JString file_;  // guarded by settingsMutex_
  std::atomic<int> chunk_{defaultChunk};
  std::atomic<bool> loop_{false};
  std::atomic<bool> timing_{false};

  // Started and stopped on the host thread; between the two only the worker touches the readers.
  bool started_ = false;
  Mode mode_ = Mode::none;
  ChunkReader reader_;
  recording::Reader recording_;
  JPacedWorker worker_;  // plays regular files
  JThread player_;       // plays recordings and streams

  std::mutex stopMutex_;
  std::condition_variable stopWake_;
  bool stopRequested_ = false;  // guarded by stopMutex_
  JSerialPort stream_;          // guarded by stopMutex_: closed by close() to end a read

  mutable std::mutex outputMutex_;
  JBlock output_;  // the chunk last sent, guarded by outputMutex_

  std::atomic<std::uint64_t> chunksSent_{0};
  // The sending thread only: when it last asked for the face to be drawn again.
  std::chrono::steady_clock::time_point lastRepaint_;
};
