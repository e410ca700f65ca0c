// Internal to NetPeer: one client connection and the live counters.
//
// Each client has two threads. The reader takes the client's stream apart and never writes, so
// it keeps reading acknowledgements even while a write is held up; the writer makes every write:
// the acknowledgements first (they never wait for anything), then the peer's own messages as far
// as the window allows. A reader that also wrote could stall in a write to a client that is
// itself waiting to write to us, and then read no acknowledgement that would open the window.
//
// The reader hands the writer what one read brought in one go: the acknowledgements it owes,
// the echoes and the room that the client's acknowledgements made in the window. So the answer
// to a read leaves in one write, and a client that reads it acknowledges the echoes in one write
// too, instead of one write and one wake-up of each side per message.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "FunctionRunnable.h"
#include "NetPeer.h"
#include "JObject.h"
#include "JSocket.h"
#include "JSocketInputStream.h"
#include "JSocketOutputStream.h"
#include "JThread.h"

namespace jnetpeer {

struct NetPeer::Counters {
  std::atomic<std::uint64_t> clientsAccepted{0};
  std::atomic<std::uint64_t> clientsActive{0};
  std::atomic<std::uint64_t> protocolErrors{0};
  std::atomic<std::uint64_t> messagesReceived{0};
  std::atomic<std::uint64_t> payloadBytesReceived{0};
  std::atomic<std::uint64_t> acksSent{0};
  std::atomic<std::uint64_t> messagesSent{0};
  std::atomic<std::uint64_t> acksReceived{0};
  std::atomic<std::uint64_t> strayAcks{0};
  std::atomic<std::uint64_t> echoesDropped{0};
  std::atomic<std::uint64_t> sendFailures{0};
};

struct NetPeer::Client {
  Client(NetPeer& peer, int id, const JSocket& socket);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Starts the reader, which sends the channel-count byte and then starts the writer.
  void start();
  // Ends the connection (the first reason is kept); any thread, any number of times.
  void end(const std::string& reason);
  // Waits for both threads.
  void join();

  // Queues one encoded message. With `wait` false a full queue answers timedOut at once.
  SendResult enqueue(std::string message, std::chrono::milliseconds timeout, bool wait);
  bool waitUntilIdle(std::chrono::milliseconds timeout);
  // Waits until the writer has nothing left that it may send: the acknowledgements owed and the
  // messages the window lets out have been written.
  bool waitUntilFlushed(std::chrono::milliseconds timeout);
  bool isEnded() const;
  int inFlight() const;
  bool finished() const { return finished_.load(); }

  NetPeer& peer;
  const int id;
  std::string remote;

 private:
  // What one read of the client's stream brought, gathered before any of it is handed over.
  struct ReadAnswer {
    int acksReceived = 0;               // acknowledgements of the peer's messages
    std::string acks;                   // the peer's acknowledgements owed, in order
    std::vector<std::string> echoes;    // encoded, in the order of the messages
    std::vector<PeerMessage> messages;  // for the message handler, in order
  };

  void readLoop();
  void writeLoop();
  void gather(ClientEvent& event, ReadAnswer& answer) const;
  // Hands the answer to the writer under one lock with one wake-up, then tells the handler.
  void answer(ReadAnswer& answer);
  bool hasRoomFor(std::size_t size) const;  // mutex_ held

  JSocket socket_;
  JSocketInputStream input_;
  JSocketOutputStream output_;
  FunctionRunnable readerBody_;
  FunctionRunnable writerBody_;
  JThread reader_;
  JThread writer_;
  std::atomic<bool> finished_{false};

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  std::string pendingAcks_;           // acknowledgements the writer has still to send
  std::deque<std::string> queue_;     // the peer's messages waiting for the window
  std::size_t queuedBytes_ = 0;
  int inFlight_ = 0;                  // written and not yet acknowledged
  bool writing_ = false;              // the writer has a batch on its way
  bool ended_ = false;
  std::string endReason_;
};

}  // namespace jnetpeer
