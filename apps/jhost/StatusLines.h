// StatusLines: the lines `jhost run --status` writes while a graph runs.
//
//   jhost: net: connecting to 127.0.0.1:4700        at once, whenever a module's state text
//   jhost: net: connected, channels 1                changes after a repaint (JModuleStatus)
//   jhost: tracker: 12.0 in/s, 84.0 out/s; records 12.0/s, rejected lines 0     every period,
//                                                    for each module that did something
//
//   jhost: net: no peer at 127.0.0.1:4700: start jnetpeer or check the port
//                                                    once, when a client is still connecting a
//                                                    period after it began
//
// A module without the status extension gets the generic part (values in and out per second).
//
// Threads: made and destroyed on the host thread, before the graph runs and after its modules
// are gone. State lines come from whichever thread repaints; the periodic lines from a timer
// thread of its own. Every line is written whole, under one lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "JModuleStatus.h"
#include "RunMonitor.h"

namespace jhost {

class StatusLines {
 public:
  // Takes each finished line (without its line end), one call at a time.
  using Writer = std::function<void(const std::string& line)>;

  // Listens to `monitor` for state changes, so it is made before the monitor is installed.
  // A `period` of zero writes no periodic lines.
  StatusLines(RunMonitor& monitor, Writer writer, std::chrono::milliseconds period);
  // Stops the timer.
  ~StatusLines();
  StatusLines(const StatusLines&) = delete;
  StatusLines& operator=(const StatusLines&) = delete;

  // Writes each module's state as it stands, then starts the periodic lines.
  void start();
  // Ends the periodic lines; state lines go on until the modules are gone. Host thread.
  void stop();

  // The periodic lines for the `seconds` since the previous call (or since start). Timer thread,
  // or a test in its place.
  std::vector<std::string> periodLines(double seconds);

 private:
  struct Previous {
    std::uint64_t valuesIn = 0;
    std::uint64_t valuesOut = 0;
    std::vector<JModuleStatus::Counter> counters;
  };

  void stateMayHaveChanged(JModuleObj& module);
  void write(const std::string& line);
  void timerLoop();

  RunMonitor& monitor_;
  Writer writer_;
  const std::chrono::milliseconds period_;

  std::mutex writeMutex_;
  // The hint for a module that has been connecting since the period before; "" otherwise.
  std::string noPeerHint(const JModuleObj& module);

  std::mutex stateMutex_;
  std::unordered_map<const JModuleObj*, std::string> lastState_;  // stateMutex_
  // Modules whose state has been "connecting to ..." since the period before, and those told
  // of it already: a client that finds no peer gets one line that says what to do.
  std::unordered_map<const JModuleObj*, int> connectingPeriods_;  // stateMutex_

  std::vector<Previous> previous_;  // the timer thread's (index: the monitor's module order)

  std::mutex timerMutex_;
  std::condition_variable timerWake_;
  bool stopping_ = false;  // timerMutex_
  std::thread timer_;
};

}  // namespace jhost
