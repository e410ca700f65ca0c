// JSimTrackerObj: a simulated Polhemus tracker in ASCII output mode, linked where a serial
// port to a real tracker would be.
//
// Input 0 "command" (bytes) takes command bytes: 'C' turns continuous output on, 'c' turns it
// off, 'P' asks for one record per active station. Other bytes are ignored. Output 0 "data"
// (bytes) gives the replies, cut into chunks so that records split across them as they do on a
// serial line.
//
// Settings (properties and graph-file keys)
//   "stations"  active stations, 1 to 4 (default 1)
//   "rate"      update cycles per second in continuous mode, one record per station each;
//               0 (the default) shares the device's 120 records per second among the stations
//   "chunk"     bytes per chunk; 0 (the default) cuts varying sizes (1 to 94) drawn from the seed.
//               Each reply (a cycle's records) is cut on its own, its last chunk may be shorter
//   "seed"      fixes the stations' motion and the varying chunk sizes (default 1)
//
// Threads: a worker thread, started by the first command that asks for output, makes and sends
// every reply and paces continuous output. close, reset and destruction stop it and wait for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "JAddObj.h"
#include "JBlock.h"
#include "JThread.h"
#include "SimTrackerRecords.h"

class JSimTrackerObj : public JAddObj {
 public:
  static constexpr int defaultRecordsPerSecond = 120;
  static constexpr int maxRate = 10000;
  static constexpr int maxChunk = 4096;
  // Polls waiting to be answered beyond this are dropped, so a flood of 'P' stays bounded.
  static constexpr int maxPendingPolls = 64;

  JSimTrackerObj();
  // Copies the settings; the copy has its own worker and starts idle.
  JSimTrackerObj(const JSimTrackerObj& other);
  JSimTrackerObj& operator=(const JSimTrackerObj&) = delete;
  ~JSimTrackerObj() override;

  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;
  const char* className() const override { return "JSimTrackerObj"; }
  JObject* clone() const override;
  void run() override;
  void reset() override;
  void close() override;
  JArray getProperties() override;
  unsigned char updateProperty(JProperty& property) override;
  JString inputTag(int port) override;
  JString outputTag(int port) override;
  int inputType(int port) override;
  int outputType(int port) override;
  void draw(JGraphics g, int x, int y, int width, int height) override;
  void access(int port, JLinkObj& link, const JDataType& data) override;
  void engine(int port, JLinkObj& link) override;

  // Settings as they stand (any thread).
  int stations() const;
  int rate() const;
  int chunk() const;
  int seed() const;
  bool continuous() const;
  bool workerRunning() const;

 private:
  struct Settings {
    int stations = 1;
    int rate = 0;
    int chunk = 0;
    int seed = 1;
  };
  // The bytes of one update cycle cut into chunks; advances the cycle count. Needs mutex_.
  std::vector<std::string> nextReply();
  double cyclesPerSecond() const;  // needs mutex_
  void applySetting(const std::string& name, int value);  // needs mutex_
  void ensureWorker();
  void stopWorker();
  void send(const std::vector<std::string>& chunks);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  Settings settings_;             // guarded by mutex_
  simtracker::Motion motion_;     // guarded by mutex_
  std::mt19937 chunkSizes_;       // guarded by mutex_
  std::uint64_t cycle_ = 0;       // guarded by mutex_
  bool continuous_ = false;       // guarded by mutex_
  bool restartPacing_ = false;    // guarded by mutex_
  int pendingPolls_ = 0;          // guarded by mutex_
  bool stopping_ = false;         // guarded by mutex_

  // Worker handle: started and stopped on the host thread only.
  JThread worker_;
  bool workerStarted_ = false;

  mutable std::mutex outputMutex_;
  JBlock output_;  // the chunk last sent, guarded by outputMutex_
};
