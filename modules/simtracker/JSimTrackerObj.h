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
// The device itself (commands, replies, pacing) is simtracker::Player, shared with jsimtracker.
//
// Threads: none of its own. The device keeps time with the host thread's timed calls
// (JModuleHost::callAt): a command that asks for output asks for a step at once, and each step
// answers the polls waiting, sends the cycle that is due and asks for the next cycle's time. So
// the replies are made and broadcast on the host thread, with no hand-over between threads.
// close and reset stop the output and drop the step asked for. In a host that keeps no times the
// device sends nothing.
#pragma once

#include <optional>
#include <string>

#include "JAddObj.h"
#include "JBlock.h"
#include "SimTrackerPlayer.h"

class JSimTrackerObj : public JAddObj {
 public:
  static constexpr int defaultRecordsPerSecond = simtracker::Player::defaultRecordsPerSecond;
  static constexpr int maxRate = simtracker::Player::maxRate;
  static constexpr int maxChunk = simtracker::Player::maxChunk;
  // Polls waiting to be answered beyond this are dropped, so a flood of 'P' stays bounded.
  static constexpr int maxPendingPolls = simtracker::Player::maxPendingPolls;

  JSimTrackerObj();
  // Copies the settings; the copy starts idle.
  JSimTrackerObj(const JSimTrackerObj& other);
  JSimTrackerObj& operator=(const JSimTrackerObj&) = delete;
  ~JSimTrackerObj() override;

  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;
  const char* className() const override { return "JSimTrackerObj"; }
  JObject* clone() const override;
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
  int stations() const { return player_.settings().stations; }
  int rate() const { return player_.settings().rate; }
  int chunk() const { return player_.settings().chunk; }
  int seed() const { return player_.settings().seed; }
  bool continuous() const { return player_.continuous(); }
  // Host thread: a step is asked of the host (output is under way or due).
  bool stepScheduled() const { return stepDue_.has_value(); }

 private:
  using Clock = simtracker::Player::Clock;

  // Host thread: makes sure a step comes by `due`, in place of a later one asked for.
  void scheduleStep(Clock::time_point due);
  void step();
  void stopOutput();
  // Host thread: broadcasts each chunk as a block of its own, copied out of the player's reply.
  void send(simtracker::Player::Chunks chunks);

  simtracker::Player player_;
  std::optional<Clock::time_point> stepDue_;  // host thread: the step asked for, if any
  JBlock output_;                             // host thread: the chunk last sent
};
