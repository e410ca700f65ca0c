// JTimerObj: a clock for graphs. Output 0 "tick" (integer) counts 1, 2, 3, ... once per period;
// the count never gives 0 and goes from INT_MAX back to 1. Input 0 "enable" (integer, optional)
// pauses the clock on zero and runs it again on any other value; an unlinked timer runs.
//
// Settings (properties and graph-file keys)
//   "period"  milliseconds between ticks, 1 to 60000 (default 100); values outside are clamped
//
// Threads: the ticks come from a worker started by startup and stopped by close and by the
// destructor, which waits for it. The first tick comes one period after startup.
#pragma once

#include <atomic>

#include "JAddObj.h"
#include "JPacedWorker.h"

class JTimerObj : public JAddObj {
 public:
  static constexpr int defaultPeriod = 100;
  static constexpr int minPeriod = 1;
  static constexpr int maxPeriod = 60000;

  JTimerObj();
  // Copies the settings and the enable state; the copy has its own worker and starts idle, its
  // count at 0.
  JTimerObj(const JTimerObj& other);
  JTimerObj& operator=(const JTimerObj&) = delete;
  ~JTimerObj() override;

  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;
  const char* className() const override { return "JTimerObj"; }
  // "Timer" and its period.
  void draw(JGraphics g, int x, int y, int width, int height) override;
  JObject* clone() const override;
  void startup() override;
  void close() override;
  JArray getProperties() override;
  unsigned char updateProperty(JProperty& property) override;
  JString inputTag(int port) override;
  JString outputTag(int port) override;
  int inputType(int port) override;
  int outputType(int port) override;
  void access(int port, JLinkObj& link, const JDataType& data) override;
  void engine(int port, JLinkObj& link) override;

  int period() const { return worker_.period(); }
  bool enabled() const { return !worker_.paused(); }
  bool workerRunning() const { return worker_.running(); }
  // The count last broadcast (0 before the first tick).
  int lastTick() const { return tick_.load(); }

  // The count after `tick`: one more, and 1 after INT_MAX.
  static int nextTick(int tick);

 private:
  void setPeriod(int period);
  bool step();

  JPacedWorker worker_;
  std::atomic<int> tick_{0};
};
