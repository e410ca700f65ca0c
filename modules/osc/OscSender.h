// OscSender: the OSC module's sending. Each message becomes one UDP datagram (OscComposer for a
// plain message, liblo for a bundle) handed to a non-blocking socket on the host thread, so a block delivered to the module leaves
// the machine within the same call, without a hand-over to another thread, and no call of the
// host thread waits on the network.
//
// Destination. setDestination() takes the host, port and address. A numeric host is used at once;
// a name is looked up on a thread of its own (JInetAddress), started for that change only, and
// the messages that come before the lookup ends are dropped and counted. A host that does not
// resolve gives one debug line, and every message is then dropped and counted until the
// destination is set again. A send that fails, or that finds no room in the system's buffer,
// drops and counts its message; a failure gives one debug line, and the next messages are tried
// and, while they fail too, dropped and counted without another line. stop() (and the
// destructor) wait for a lookup in progress (a name server that does not answer).
//
// Threads. send(), setDestination() and stop() on the host thread; the counters from any thread.
// The lookup thread writes its debug lines inside a debug scope carrying the module name given
// to setModuleName().
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "JDatagramSocket.h"
#include "JInetAddress.h"
#include "JObject.h"
#include "JThread.h"
#include "OscComposer.h"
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
  OscSender();
  ~OscSender() override;
  OscSender(const OscSender&) = delete;
  OscSender& operator=(const OscSender&) = delete;

  void setModuleName(const std::string& name);
  void setDestination(const std::string& host, int port, const std::string& address);
  // Sends one message now; false (and counted as dropped) when it did not go out.
  bool send(const OscOutgoing& message);
  // Waits for a lookup in progress.
  void stop();
  // Host thread: a name is being looked up for the destination.
  bool lookingUp() const;

  // The time now as an OSC time tag.
  static OscTimeTag now();

  // Messages (a bundle counts as its one message) sent, and dropped: not resolved (yet), failed
  // to send or found no room.
  std::uint64_t sent() const { return sent_.load(); }
  std::uint64_t dropped() const { return dropped_.load(); }
  // Datagrams that failed to send or found no room, a part of dropped().
  std::uint64_t sendFailures() const { return sendFailures_.load(); }

  const char* className() const override { return "OscSender"; }
  // The lookup thread.
  void run() override;

 private:
  // Host thread: takes a finished lookup's result, making the socket for it.
  void takeLookup();
  void useAddress(const JInetAddress& address);
  // The datagram of `message`, valid until the next message is composed; empty when it cannot be
  // made.
  std::string_view compose(const OscOutgoing& message);
  bool composeBundle(const OscOutgoing& message);

  // Host thread only.
  OscComposer composer_;  // its address is the messages' leading address
  std::string bundle_;    // the bundle last composed
  int port_ = 9000;
  std::string host_ = "127.0.0.1";
  std::unique_ptr<JDatagramSocket> socket_;  // null: nothing to send to (yet)
  std::string targetText_;                   // "host:port" for messages
  bool sendFailing_ = false;
  std::uint64_t version_ = 0;  // bumped by setDestination
  JThread lookup_;

  // Between the host thread and the lookup thread.
  mutable std::mutex mutex_;
  std::uint64_t lookupVersion_ = 0;   // guarded by mutex_: what the lookup thread resolves
  std::string lookupHost_;            // guarded by mutex_
  bool lookupDone_ = false;           // guarded by mutex_: its result waits for the host thread
  bool lookupRunning_ = false;        // guarded by mutex_: a lookup thread runs or is starting
  JInetAddress lookupAddress_;        // guarded by mutex_
  std::string moduleName_;            // guarded by mutex_
  std::atomic<bool> resultWaiting_{false};

  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> sendFailures_{0};
};
