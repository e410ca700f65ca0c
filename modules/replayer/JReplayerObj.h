// JReplayerObj: plays a byte file back into a graph, as a serial line or a socket would deliver
// it. Output 0 "data" (bytes) gives the file in chunks, one chunk per period; the last chunk of
// the file may be shorter. With "loop" the file starts again after its end, otherwise the
// module stops there. No inputs.
//
// Settings (properties and graph-file keys)
//   "file"    path of the file, relative to the current folder (default none)
//   "chunk"   bytes per chunk, 1 to 65536 (default 47)
//   "period"  milliseconds between chunks, 1 to 60000 (default 10)
//   "loop"    1 plays the file again and again, 0 once (default 0)
// Out-of-range numbers are clamped; a loop value other than 0 counts as 1.
//
// A file that cannot be opened gives one debug line and no output, and so does a missing
// "file"; the end of a file played once gives one more.
//
// Threads: startup opens the file and starts a worker that reads and sends the chunks; close and
// the destructor stop it and wait for it. Changing "file" while running starts the new file.
#pragma once

#include <atomic>
#include <mutex>

#include "ChunkReader.h"
#include "JAddObj.h"
#include "JBlock.h"
#include "JPacedWorker.h"
#include "JString.h"

class JReplayerObj : public JAddObj {
 public:
  static constexpr int defaultChunk = 47;
  static constexpr int maxChunk = 65536;
  static constexpr int defaultPeriod = 10;
  static constexpr int maxPeriod = 60000;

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

  JString file() const;
  int chunk() const { return chunk_.load(); }
  int period() const { return worker_.period(); }
  bool loop() const { return loop_.load(); }
  bool workerRunning() const { return worker_.running(); }

 private:
  void setChunk(int chunk);
  void setPeriod(int period);
  bool step();

  mutable std::mutex settingsMutex_;
  JString file_;  // guarded by settingsMutex_
  std::atomic<int> chunk_{defaultChunk};
  std::atomic<bool> loop_{false};

  // Started and stopped on the host thread; between the two only the worker touches reader_.
  bool started_ = false;
  ChunkReader reader_;
  JPacedWorker worker_;

  mutable std::mutex outputMutex_;
  JBlock output_;  // the chunk last sent, guarded by outputMutex_
};
