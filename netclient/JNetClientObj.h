// JNetClientObj: a TCP client module that carries up to 128 data channels of the graph to a
// remote peer and back.
//
// Ports: input 0 "enable(logical)" starts and stops the connection, input 1 "N(1-128)" sets the
// channel count, inputs 2 to N + 1 ("in-0" ...) are sent to the peer, outputs 0 to N - 1
// ("out-0" ...) deliver what the peer sends on each channel.
//
// Threads. The host thread makes every call into the module. While enabled, one worker thread of
// the module's own (run) resolves, connects, reads the peer's messages, writes their
// acknowledgements and calls broadcast, repaint and setChannels. `lock` serialises starting and
// stopping the worker and every write to the peer; `state` is read by both threads without it.
//
// Stopping. `state` 0 is the stop request the worker tests at each step, but `state` is also 0
// while the worker resolves the address on its first pass. The worker's mandate
// (NetClientWorkerMandate) says whether a started worker is still wanted, so a stop in that
// interval is never lost; `workerAlive` stays true until run has returned, so open never starts
// a second worker and close (and so the destructor) always waits for a worker that still runs,
// even after reset.
//
// Files, from the bottom up: NetClientWorkerMandate (stop requests and the worker's waits),
// JNetClientObj.cpp (the object, its settings, ports and channel count), JNetClientFace.cpp,
// JNetClientStatus.cpp, JNetClientProtocol.cpp (the bytes both ways, given what it needs of the
// connection as parameters), JNetClientConnection.cpp (the inputs, the property edits and the
// worker's life, which use all of the others). No file calls one above it.
//
// A subclass that overrides run or a socket step must call close() in its own destructor: the
// worker may still be inside its override until then.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>
#include <functional>
#include <mutex>

#include "JAddObj.h"
#include "JArray.h"
#include "JBlock.h"
#include "JCriticalSection.h"
#include "JModuleIntake.h"
#include "JModuleNeeds.h"
#include "JModuleStatus.h"
#include "JRegion.h"
#include "JSocket.h"
#include "JSocketInputStream.h"
#include "JSocketOutputStream.h"
#include "JString.h"
#include "JThread.h"
#include "NetClientWorkerMandate.h"

// Besides the host contract it tells the host its lamp state and message counts
// (JModuleStatus), so that the host can report them while the module itself writes nothing,
// that its port has no useful default (JModuleNeeds), and, when a run ends, how many of the
// peer's messages it has acknowledged and not yet handed on (JModuleIntake).
class JNetClientObj : public JAddObj, public JModuleStatus, public JModuleNeeds, public JModuleIntake {
 public:
  // Most channels a module carries; the peer's count and every other source are clamped to it.
  static constexpr int MAX_CHANNELS = 128;
  // A data message is sent only while fewer than this many are unacknowledged on the current
  // connection; a data input that finds the window full drops the connection at once.
  static constexpr int WINDOW = 60;
  // Pause between connect attempts that found no listener, in milliseconds; also the least time
  // between the starts of two attempts, whatever ended the first.
  static constexpr int CONNECT_PAUSE_MS = 100;
  // Longest time a data input may hold the host thread in the send path, in milliseconds: the
  // wait for `lock` and the write together. A message that cannot be written whole in that time
  // ends the connection, which the worker then makes again.
  static constexpr int SEND_LIMIT_MS = 150;
  // Longest time the worker may take to write one acknowledgement, in milliseconds; the host
  // thread may be waiting for `lock` meanwhile, so it counts towards SEND_LIMIT_MS.
  static constexpr int ACK_LIMIT_MS = 50;
  // Largest byte count a typed payload may announce; a larger (or negative) one ends the
  // connection, so a peer cannot make the module reserve memory without bound.
  static constexpr int MAX_TYPED_COUNT = 16 * 1024 * 1024;
  // Largest payload a data message carries: its length field holds payload size + 2 in 16 bits.
  static constexpr int MAX_PAYLOAD = 65535 - 2;
  // Most peer messages the worker acknowledges in one write before it delivers them.
  static constexpr std::size_t MAX_RUN = 256;
  // The shortest data message of the peer in bytes ([sequence][channel][0]); its acknowledgement
  // is one byte shorter. While acknowledgements keep coming, the worker's wait for the peer
  // ends at this many bytes: it wakes for every data message at once, and for every second
  // acknowledgement.
  static constexpr int PEER_MESSAGE_BYTES = 3;
  // Longest time, in milliseconds, that an acknowledgement no other bytes follow stays unread:
  // the window counts one message too many for that long at most.
  static constexpr int ACK_LULL_MS = 50;

  JNetClientObj();
  // A copy has the source's settings (address, port, channel count, sequence numbers, enabled)
  // and an output-block array of its own holding copies of the source's blocks, a lock of its
  // own, and fresh socket, streams and thread: it starts idle, whatever the source is doing.
  JNetClientObj(const JNetClientObj& other);
  JNetClientObj& operator=(const JNetClientObj&) = delete;
  // Stops the connection and waits for the worker before any field goes.
  ~JNetClientObj() override;

  // --- the host's slots, in slot order ---
  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;
  const char* className() const override;
  JObject* clone() const override;
  void run() override;
  void reset() override;
  void close() override;
  void paint(JGraphics g, double dx, double dy, JRegion& region, double scale) override;
  JArray getProperties() override;
  unsigned char updateProperty(JProperty& property) override;
  JString inputTag(int port) override;
  JString outputTag(int port) override;
  int inputType(int port) override;
  int outputType(int port) override;
  void draw(JGraphics g, int x, int y, int width, int height) override;
  void access(int port, JLinkObj& link, const JDataType& data) override;
  unsigned char inputAllowed(int port) override;
  JFRect inputArea(int port) override;
  JFRect outputArea(int port) override;
  int inputFace(int port) override;
  JFPoint inputPoint(int port, JLinkObj& link) override;
  JFPoint outputPoint(int port, JLinkObj& link) override;
  void engine(int port, JLinkObj& link) override;

  // --- the module's own slots ---
  // Starts a worker when none is connecting or connected. Host thread.
  virtual void open();
  // Builds `socket` for `address` and `port`, and rewrites `address` with the resolved form.
  // Worker thread; throws JException* when the lookup or the socket fails.
  virtual void createSocket();
  // Connects `socket`, attaches the streams and reads the peer's channel count; false when the
  // attempt did not connect. Worker thread; throws JException* on a failure after the connect.
  virtual unsigned char connectSocket();
  // Closes `socket`; never lets a JException out. Any thread.
  virtual void closeSocket();

  // Sets the channel count, clamped to 1 to 128, with the port counts and output slots; with
  // `repaint` the old and new port areas are redrawn. Any thread.
  void setChannels(int count, unsigned char repaint);
  // Reads, acknowledges and delivers the peer's messages while connected. Worker thread.
  void receiveLoop();

  // --- host extension (JModuleStatus); any thread ---
  // "idle", "connecting to ADDRESS:PORT" or "connected, channels N", as the lamp shows it.
  std::string statusText() override;
  // Data messages sent, peer messages received, blocks dropped (not connected, the window full,
  // or the write failed), and the peer's acknowledgements of numbers not in flight, ignored;
  // all totals.
  std::vector<Counter> statusCounters() override;
  // Nothing happens without "enable(logical)".
  std::vector<int> neededInputs() override;

  // --- host extension (JModuleNeeds); host thread, before startup ---
  std::vector<File> filesRead() override { return {}; }
  // "port": its default, the lowest of the range, is nobody's peer.
  std::vector<Setting> settingsNeeded() override;

  // --- host extension (JModuleIntake) ---
  // Host thread: the peer's messages that come from now on are read (its acknowledgements still
  // count for the window) but neither acknowledged nor delivered; those acknowledged already are
  // still delivered. The data inputs still go out.
  void stopIntake() override;
  // Any thread: the peer's messages acknowledged and not yet delivered.
  std::size_t workInHand() override { return messagesInHand.load(); }

  // True from open until the worker's run has returned.
  bool isWorkerAlive() const { return workerAlive.load(std::memory_order_acquire); }

  // --- fields, in declared order ---
  JSocket socket;
  JSocketInputStream input;
  JSocketOutputStream output;
  JString address;
  std::atomic<int> port;  // written by the host thread, read by the worker
  std::atomic<int> N;     // set by setChannels from either thread, read by both
  int enabled;
  // Written by the host thread under lock (and by the worker, under lock, where a connection's
  // window starts), read by the worker when it takes in an acknowledgement.
  std::atomic<unsigned char> sendSequence;
  std::atomic<unsigned char> ackSequence;  // written by the worker, read under lock
  std::atomic<unsigned char> state;        // 0 idle, 1 connecting, 2 connected
  JThread thread;
  JArray outputBlocks;
  JCriticalSection lock;

 protected:
  // For a harness that hands the worker connections it made itself, by overriding createSocket
  // and connectSocket (the fuzz target does): the least time between the starts of two connect
  // attempts, and the pause after one that found no listener. CONNECT_PAUSE_MS unless set; no
  // property or graph file reaches it. Set it before the worker starts.
  void setAttemptPause(std::chrono::milliseconds pause) { attemptPauseMs = static_cast<int>(pause.count()); }

 private:
  // Sends the block on data input `port` as a data message (the send path), and counts it as
  // sent or dropped; `dropConnection` is how it stops the connection when the window is full
  // (close, which lies above it).
  void sendInput(int port, JLinkObj& link, const std::function<void()>& dropConnection);
  // The send itself; false when the block was dropped (it is then counted by sendInput).
  bool writeInput(int port, JLinkObj& link, const std::function<void()>& dropConnection);
  // What is left of SEND_LIMIT_MS since `start`, in milliseconds, at least 0.
  static int timeLeft(std::chrono::steady_clock::time_point start);
  static void count(std::atomic<std::uint64_t>& counter, std::uint64_t n);
  // An acknowledgement of the peer: moves ackSequence when the number is in flight, and is
  // counted and ignored when it is not. Worker thread.
  void takeAcknowledgement(unsigned char acknowledged);
  // Writes `acknowledgements` ([sequence][0] each) in one write under `lock`; false when the
  // module was told to stop while waiting for the lock (close holds it while it waits for this
  // worker).
  bool writeAcknowledgements(const std::string& acknowledgements);
  // A peer data message taken off the stream: its channel byte and the block it delivers. When
  // `rawBytesToRead`, the raw bytes of its typed payload are still to be read into the block.
  struct PeerBlock {
    unsigned char channel = 0;
    JBlock block;
    bool rawBytesToRead = false;
  };
  // Reads the peer's next messages: one, and then those already received with it (at most
  // MAX_RUN), typed payloads whose raw bytes came with them included; a typed payload whose raw
  // bytes are still to come ends the run. The peer's acknowledgements among them go into
  // `ackSequence` at once; the data messages go into `run`, their acknowledgements into
  // `acknowledgements`. False when there was no data message. Worker thread.
  bool takeRun(std::vector<PeerBlock>& run, std::string& acknowledgements);
  // Reads the raw bytes of a typed payload into `block` when all of them have come already;
  // false, reading nothing, when they have not or the count is out of bounds.
  bool takeBufferedTypedPayload(JBlock& block);
  // The raw byte count that a typed payload's block announces, or -1 when out of bounds.
  static int typedCount(const JBlock& block);
  // A data message whose first payload byte is this carries a typed payload.
  static bool isTyped(char firstPayloadByte);
  // Reads the raw bytes of a typed payload into `block`; false when the announced count is out
  // of bounds, which ends the connection.
  bool readTypedPayload(JBlock& block);
  // Acknowledges the messages of `run` in one write and delivers them in order, holding them in
  // `messagesInHand` until each is delivered; after stopIntake it reads what is left of their
  // typed payloads instead and drops them unacknowledged. False when the loop is to end (a stop,
  // a typed count out of bounds).
  bool handOn(std::vector<PeerBlock>& run, const std::string& acknowledgements);
  // Stores a peer block for channel index `index` and announces it; a channel beyond the
  // current count has no output, so its block is dropped (it was acknowledged already).
  void deliver(int index, const JBlock& block);

  // True while a connection is open or being made, including the first pass that resolves with
  // `state` 0.
  bool isActive() const;
  // Waits the pause between connect attempts, or less when a stop comes.
  void pauseBeforeRetry();
  // Waits until CONNECT_PAUSE_MS have passed since the previous attempt started, or less when
  // a stop comes, and marks the start of the next one.
  void paceAttempt();
  // Installs the streams of a connection just made, under `lock`, and starts its window there:
  // the messages of an earlier connection can no longer be acknowledged, so the window counts
  // from the next number on, before any data input can use the new stream. Throws JException*
  // when a stop came first (close may hold `lock` while it waits for this worker).
  void installStreams();
  // The worker's last steps: `state` 0, and the lamp repainted when asked.
  void finishWorker(bool withRepaint);

  // When the worker's latest connect attempt started; the worker's alone (one worker at a time,
  // each started after the last has ended).
  std::chrono::steady_clock::time_point lastAttemptStart{};
  // Whether a started worker is still wanted; refers to `state` and `lock`.
  NetClientWorkerMandate mandate{state, lock};
  std::atomic<bool> workerAlive{false};
  std::atomic<int> attemptPauseMs{CONNECT_PAUSE_MS};
  std::mutex channelGuard;  // one channel-count change at a time, from either thread
  // The status extension's counts, this module's own (a copy starts at zero).
  std::atomic<std::uint64_t> messagesSent{0};      // host thread writes
  std::atomic<std::uint64_t> messagesDropped{0};   // host thread writes
  std::atomic<std::uint64_t> messagesReceived{0};  // worker writes
  std::atomic<std::uint64_t> strayAcknowledgements{0};  // worker writes
  // The run's end (JModuleIntake): set once by the host thread, read by the worker after it
  // has counted a run in hand; both sequentially consistent, so that the host either sees the
  // run in hand or the worker sees the stop.
  std::atomic<bool> intakeStopped{false};
  std::atomic<std::size_t> messagesInHand{0};  // worker writes
  // A data message is put together here before its write; guarded by lock.
  std::string messageBytes;
};
