// OscSender: the OSC module's worker. It takes messages from the host thread into a bounded
// queue and sends them as UDP datagrams through liblo, so that no call of the host thread waits
// on the network or on a name lookup.
//
// Lifecycle. start() runs the worker unless it runs already; stop() asks it to end and waits
// until it has: what was queued before is sent (or counted as dropped) first. The destructor
// stops. start() after stop() runs a new worker with the same destination.
//
// Destination. setDestination() takes the host, port and address; the worker resolves the host
// once for each call (JInetAddress, on the worker), before it sends the next message. A host that
// does not resolve gives one debug line, and every message is then dropped and counted until the
// destination is set again. A send that fails gives one debug line; the next messages are tried
// and, while they fail too, dropped and counted without another line. A lookup in progress when
// stop() is called (a name server that does not answer) is waited for.
//
// Threads. post(), setDestination() and the counters may be used from any thread; start() and
// stop() on one thread at a time (the host thread). post() takes one short lock, never waits for
// the worker to send, and drops (and counts) a message while the queue holds maxQueued. The
// worker writes its debug lines inside a debug scope carrying the module name given to start(),
// and calls the repaint function given to start() after counts changed, at most five times a
// second.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "JObject.h"
#include "JThread.h"
#include "TrackerBlock.h"

struct OscTimeTag {
  std::uint32_t seconds = 0;   // since 1900, as OSC counts
  std::uint32_t fraction = 0;  // of a second, in 2^-32
};

struct OscOutgoing {
  enum class Kind { tracker, integer };
  Kind kind = Kind::tracker;
  osc::TrackerFigures figures;  // kind tracker
  int input = 0;                // kind integer: k of "int-<k>"
  int value = 0;                // kind integer
  bool bundled = false;         // kind tracker: sent alone in a bundle stamped `stamp`
  OscTimeTag stamp;
};

class OscSender : public JObject {
 public:
  static constexpr std::size_t maxQueued = 4096;

  OscSender();
  ~OscSender() override;
  OscSender(const OscSender&) = delete;
  OscSender& operator=(const OscSender&) = delete;

  void start(const std::string& moduleName, std::function<void()> repaint);
  void stop();
  bool running() const;

  void setDestination(const std::string& host, int port, const std::string& address);
  // Queues one message; false (and counted as dropped) when the queue is full.
  bool post(const OscOutgoing& message);

  // The time now as an OSC time tag.
  static OscTimeTag now();

  // Messages (a bundle counts as its one message) sent, and dropped: not resolved, failed to
  // send, or refused by a full queue.
  std::uint64_t sent() const { return sent_.load(); }
  std::uint64_t dropped() const { return dropped_.load(); }
  // Datagrams handed to liblo that it failed to send, a part of dropped().
  std::uint64_t sendFailures() const { return sendFailures_.load(); }
  std::size_t queued() const;

  const char* className() const override { return "OscSender"; }
  void run() override;

 private:
  struct Target;  // liblo's address of the resolved destination, worker only

  void resolve(const std::string& host, int port);  // worker only
  void sendAll(std::vector<OscOutgoing>& batch, const std::string& address);  // worker only
  bool sendOne(const OscOutgoing& message, const std::string& address);       // worker only
  void countDropped(std::uint64_t count);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<OscOutgoing> queue_;  // guarded by mutex_
  std::string host_ = "127.0.0.1";  // guarded by mutex_
  int port_ = 9000;                 // guarded by mutex_
  std::string address_ = "/tracker";  // guarded by mutex_
  std::uint64_t destinationVersion_ = 1;  // guarded by mutex_: bumped by setDestination
  bool stopRequested_ = false;      // guarded by mutex_
  bool queueFullReported_ = false;  // guarded by mutex_: one line per stretch of a full queue
  std::string moduleName_;          // guarded by mutex_
  std::function<void()> repaint_;   // set by start() while no worker runs

  // Worker only (and between workers, nobody).
  Target* target_ = nullptr;        // null: nothing to send to
  std::string targetText_;          // "host:port" for messages
  std::uint64_t resolvedVersion_ = 0;
  bool sendFailing_ = false;

  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> sendFailures_{0};

  JThread thread_;  // used by start() and stop() only
};
