// NetPeer: the peer side of the socket client module's protocol, to run in a program (jnetpeer)
// or in-process in tests and benchmarks.
//
// It listens on a TCP port and serves every client that connects, each on a thread of its own:
// it sends the channel-count byte first, acknowledges every data message at once, hands each
// message to the message handler, can echo it back, and sends messages of its own numbered 1.
// What it owes for one read of a client's stream (the acknowledgements, the echoes, its own
// messages that the acknowledgements read let out) goes out in one write, acknowledgements first.
// It keeps a window of its own: at most `window` of its messages may wait for an
// acknowledgement; further ones wait in a bounded queue per client until acknowledgements come.
//
// Threads: start, stop, send and the queries may be called from any thread. The handlers run on
// the client's thread, one call at a time per client; they must not throw and must not call
// stop(). stop() ends and joins every thread; the destructor calls it.
//
// A client is untrusted: a stream that breaks the framing ends that client only, and nothing it
// sends makes the peer hold more than the messages of one read (64 KiB, and one message that
// came in pieces) and its bounded queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JServerSocket.h"
#include "NetPeerWire.h"

class JObject;
class JServerSocket;
class JSocket;
class JThread;

namespace jnetpeer {

struct PeerOptions {
  std::string bindAddress = "127.0.0.1";
  // 0 picks a free port; port() tells which.
  int port = 4700;
  // The byte sent first on every connection (0..255; the module brings it into 1..128).
  int channels = 4;
  // Messages of the peer in flight per client before it waits for acknowledgements.
  int window = 60;
  // Send every data message back on its channel to the client it came from.
  bool echo = false;
  // Bound of the per-client queue of messages waiting for the window.
  std::size_t maxQueuedMessages = 4096;
  std::size_t maxQueuedBytes = 32u * 1024u * 1024u;
};

// A data message received from a client.
struct PeerMessage {
  int client = 0;           // 1, 2, ... in the order the clients connected
  int channel = 0;          // the channel byte, 1 for the module's first channel
  int sequence = 0;         // the client's sequence number, 1..128
  std::string payload;
  std::chrono::system_clock::time_point time;
};

// A client connecting (connected true) or going, with the reason it went.
struct PeerClientEvent {
  int client = 0;
  bool connected = false;
  std::string remote;  // "port N" of the client's side
  std::string reason;  // why the client went; empty when connected
};

struct PeerCounters {
  std::uint64_t clientsAccepted = 0;
  std::uint64_t clientsActive = 0;
  std::uint64_t protocolErrors = 0;   // clients ended for breaking the framing
  std::uint64_t messagesReceived = 0;
  std::uint64_t payloadBytesReceived = 0;
  std::uint64_t acksSent = 0;
  std::uint64_t messagesSent = 0;
  std::uint64_t acksReceived = 0;
  std::uint64_t strayAcks = 0;        // acknowledgements with nothing in flight, ignored
  std::uint64_t echoesDropped = 0;    // echoes that found the client's queue full
  std::uint64_t sendFailures = 0;     // writes that failed (the client then ends)
};

// How send() puts a block on the wire.
enum class PayloadForm {
  automatic,   // text when fitsText, otherwise a typed payload of kTypedBytes
  text,        // text only: refused when the block does not fit text
  typedBytes,  // typed payload, code 0x02
  typedBlock,  // typed payload, code 0x03
};

enum class SendResult { queued, noSuchClient, refused, timedOut };

class NetPeer {
 public:
  using MessageHandler = std::function<void(const PeerMessage&)>;
  using ClientHandler = std::function<void(const PeerClientEvent&)>;

  explicit NetPeer(PeerOptions options = {});
  ~NetPeer();
  NetPeer(const NetPeer&) = delete;
  NetPeer& operator=(const NetPeer&) = delete;

  // Set before start().
  void setMessageHandler(MessageHandler handler);
  void setClientHandler(ClientHandler handler);

  // Binds, listens and starts accepting; returns the bound port. Throws JException* when the
  // address cannot be resolved or the port cannot be bound. Calling it twice does nothing more.
  int start();
  // Closes the listener and every connection, joins every thread. What the writers may still
  // send (acknowledgements owed, messages the window lets out) gets up to 200 ms to go out
  // first; messages held back by the window are dropped. Idempotent.
  void stop();
  bool running() const;
  int port() const;

  // Queues `bytes` for `client` on `channel` (1..255) in the given form, waiting at most
  // `timeout` for room in the client's queue. refused: the form cannot carry the bytes (text
  // that does not fit, more than kMaxTypedCount bytes) or the channel is 0.
  SendResult send(int client, int channel, const std::string& bytes,
                  PayloadForm form = PayloadForm::automatic,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // send() to every connected client; returns how many queued it.
  int sendToAll(int channel, const std::string& bytes, PayloadForm form = PayloadForm::automatic,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Waits until everything queued for `client` has been written and acknowledged; false on
  // time-out or when the client is gone.
  bool waitUntilAcknowledged(int client, std::chrono::milliseconds timeout);
  // Waits until at least `count` clients are connected.
  bool waitForClients(std::size_t count, std::chrono::milliseconds timeout);

  // Ids of the connected clients, in the order they connected.
  std::vector<int> clients() const;
  // Messages of the peer written to `client` and not yet acknowledged (0 for an unknown client).
  int inFlight(int client) const;
  PeerCounters counters() const;

  struct Client;  // one connection and its two threads
  struct Counters;  // the live counters behind counters()

 private:
  void acceptLoop();
  void addClient(const JSocket& socket);
  void clientEnded(Client& client, const std::string& reason);
  void reapEnded();
  std::shared_ptr<Client> findClient(int client) const;

  PeerOptions options_;
  MessageHandler onMessage_;
  ClientHandler onClient_;
  std::unique_ptr<Counters> counters_;
  std::unique_ptr<JServerSocket> server_;
  std::unique_ptr<JObject> acceptor_;
  std::unique_ptr<JThread> acceptThread_;
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;  // clients came or went
  std::map<int, std::shared_ptr<Client>> clients_;
  int nextClientId_ = 1;
  bool started_ = false;
  bool stopping_ = false;
  int port_ = 0;
};

}  // namespace jnetpeer
