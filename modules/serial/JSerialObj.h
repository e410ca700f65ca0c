// JSerialObj: a serial port in the graph, the byte-carrying module between a device such as a
// tracker and the modules that talk to it.
//
// Ports
//   input 0 "write" (bytes)     written to the device as they are
//   input 1 "enable" (integer)  nonzero opens the port, 0 closes it; unlinked, the port opens
//                               at start-up
//   output 0 "data" (bytes)     what the device sent: one chunk per read, as it arrived, at most
//                               4,096 bytes
//   output 1 "state" (integer)  0 closed, 1 opening or waiting for the device, 2 open
//
// Settings (properties and graph-file keys)
//   "port"       the device: /dev/ttyUSB0, /dev/serial/by-id/..., COM3, \\.\COM12 (default none)
//   "baud"       a standard rate from 1,200 to 921,600 (default 115,200)
//   "data bits"  7 or 8 (default 8)
//   "parity"     none, even or odd (default none)
//   "stop bits"  1 or 2 (default 1)
//   "flow"       none, rts/cts or xon/xoff (default none)
// A value outside these is refused with one debug line that names the choices; a stored one
// falls back to the default. Changing a setting while the port is enabled opens it again with
// the new settings.
//
// The line is opened exclusively in raw mode: every byte passes unchanged both ways.
//
// Lifecycle. While enabled, the module opens the port and reads it: on the host thread where the
// host watches lines (JModuleHost::watchReadable: each read is made when the line has bytes, so a
// record costs no thread hand-over), otherwise (no host, or a host that cannot watch one more
// line: on Windows one wait takes 63) on a reader thread of its own, with one debug line saying so.
// A port that cannot be opened (missing, in use, not permitted) gives one debug line with the
// reason and what to do, and state 1; it is tried again every 500 ms until it opens. The device
// going away (unplugged, the far end of a pseudo-terminal closed) gives state 1 and one debug
// line, and the same retries reopen it at the same path with the same settings; state 2 and one
// line again when it is back. Disabling, a setting change, close and destruction end the reading
// at once (a blocked read of the reader thread included) and wait for the thread.
//
// Writes never hold the host thread for long: bytes the device does not take within 200 ms are
// dropped with one debug line. Bytes written while the port is not open (before the first open,
// while the device is away) are held, up to 4,096 bytes, and written as soon as it opens; what
// does not fit is dropped with one debug line. Disabling drops what is held.
//
// Status (JModuleStatus, for the host's reports): the state in words ("open, /dev/ttyUSB0 115200
// 8N1"), the bytes read and written per second, and the bytes dropped.
//
// Threads. The host thread makes every call of the host contract and the writes. Reading on the
// host thread, it also opens, reads and broadcasts; otherwise the reader thread opens the port,
// writes the held bytes, reads, and broadcasts "data" and "state", the only thread that
// broadcasts while it runs.
//
// Outputs: "data" is the chunk last read, a block the thread that reads (the host thread or the
// reader thread) sets under a lock that access takes too; "state" is an atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "JAddObj.h"
#include "JBlock.h"
#include "JModuleNeeds.h"
#include "JModuleStatus.h"
#include "JRegion.h"
#include "JSerialPort.h"
#include "JSerialSettings.h"
#include "JString.h"
#include "JThread.h"

class JSerialObj : public JAddObj, public JModuleStatus, public JModuleNeeds {
 public:
  enum State { closed = 0, opening = 1, open = 2 };
  static constexpr int maxChunk = 4096;
  static constexpr int writeTimeoutMs = 200;
  static constexpr int retryMs = 500;
  static constexpr int maxHeld = 4096;

  JSerialObj();
  // Copies the settings; the copy is closed and has its own thread.
  JSerialObj(const JSerialObj& other);
  JSerialObj& operator=(const JSerialObj&) = delete;
  ~JSerialObj() override;

  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;
  const char* className() const override { return "JSerialObj"; }
  JObject* clone() const override;
  void startup() override;
  void close() override;
  JArray getProperties() override;
  unsigned char updateProperty(JProperty& property) override;
  JString inputTag(int port) override;
  JString outputTag(int port) override;
  int inputType(int port) override;
  int outputType(int port) override;
  unsigned char inputAllowed(int port) override;
  void draw(JGraphics g, int x, int y, int width, int height) override;
  void paint(JGraphics g, double dx, double dy, JRegion& region, double scale) override;
  void access(int port, JLinkObj& link, const JDataType& data) override;
  void engine(int port, JLinkObj& link) override;
  void run() override;

  // --- host extension (JModuleStatus); any thread ---
  std::string statusText() override;
  std::vector<Counter> statusCounters() override;
  std::vector<int> neededInputs() override { return {}; }

  // --- host extension (JModuleNeeds); host thread, before startup: the device ---
  std::vector<File> filesRead() override { return {}; }
  std::vector<Setting> settingsNeeded() override;

  // Any thread.
  JString portName() const;
  JSerialSettings settings() const;
  int state() const { return state_.load(); }
  // Opens tried since construction, successful or not.
  int openAttempts() const { return openAttempts_.load(); }
  // Bytes held for a port that is not open yet.
  int heldBytes() const;
  // Host thread. While enabled: the module reads the line or waits to open it again, on the
  // reader thread or on the host thread. False once disabled or closed (no thread left, no watch, no retry).
  bool lineActive() const;
  // Host thread: this enable reads on the host thread (the host watches the line), not on a
  // reader thread.
  bool readsOnHostThread() const { return onHostThread_; }

 private:
  // Host thread.
  void enable();
  void disable();
  void writeBytes(const char* data, int size);
  bool applySetting(const std::string& name, const JProperty& property, JSerialSettings* settings, JString* port);

  // Host thread, reading there (the host watches the line).
  bool startOnHostThread();
  void openOnHost();
  void readOnHost();
  void retryOnHost();
  void stopOnHost();

  // The thread that reads.
  // The device's bytes become the "data" output's next chunk, broadcast.
  void takeChunk(const char* bytes, int size);
  // A port just opened: it takes the held bytes and the writes from now on; says so.
  void opened(JSerialPort& port, const JString& name, const JSerialSettings& settings, bool again);
  // The port read has gone (the device went away, or a stop closed it).
  void closedUnder();
  bool openOnce(JSerialPort& port, std::string* lastFailure);
  void readUntilGone(JSerialPort& port);
  bool stopping();
  bool waitBeforeRetry();
  void announceState(State state);
  void flushHeld(JSerialPort& port);  // needs writeMutex_

  // Either thread, under writeMutex_: writes with the 200 ms bound, with a debug line when the
  // device does not take them all; false when the device has gone.
  bool writeBounded(JSerialPort& port, const char* data, int size);

  mutable std::mutex settingsMutex_;
  JString port_;               // guarded by settingsMutex_
  JSerialSettings settings_;   // guarded by settingsMutex_

  std::mutex stopMutex_;
  std::condition_variable stopWake_;
  bool stopRequested_ = false;  // guarded by stopMutex_
  JSerialPort reading_;         // guarded by stopMutex_: the port the reader has, closed by stop

  mutable std::mutex writeMutex_;
  JSerialPort writable_;        // guarded by writeMutex_: the open port, or one never opened
  bool writableOpen_ = false;   // guarded by writeMutex_
  std::string held_;            // guarded by writeMutex_
  bool heldOverflowTold_ = false;  // guarded by writeMutex_

  std::atomic<int> state_{closed};
  std::atomic<int> openAttempts_{0};
  std::atomic<std::uint64_t> bytesRead_{0};
  std::atomic<std::uint64_t> bytesWritten_{0};
  std::atomic<std::uint64_t> bytesDropped_{0};

  // Host thread only.
  bool enabled_ = false;
  bool started_ = false;
  JThread reader_;
  // Reading on the host thread: the port open there, its watch, the pause before a retry.
  bool onHostThread_ = false;
  JSerialPort hostPort_;
  int watch_ = 0;
  bool retryWaiting_ = false;
  JString hostName_;            // the path and settings of this enable
  JSerialSettings hostSettings_;
  std::string lastFailure_;     // one line per kind of failure, not one per retry
  bool wasOpen_ = false;

  mutable std::mutex outputMutex_;
  // The chunk last read: set by the thread that reads and read by access, both under outputMutex_.
  JBlock output_;
  // The bytes of the chunk before it, reused for the next one once nothing else holds them;
  // guarded by outputMutex_.
  std::shared_ptr<JBlockBytes> spareChunk_;
};
