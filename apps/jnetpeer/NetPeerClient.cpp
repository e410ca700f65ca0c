#include "NetPeerClient.h"

#include <vector>

#include "JBlock.h"
#include "JException.h"
#include "JSocketOutputStream.h"

namespace jnetpeer {

namespace {

// One read takes at most this much; with one message pending the parser holds at most twice it.
constexpr std::size_t kReadBytes = 64 * 1024;
// Acknowledgements waiting for the writer. Past this the reader stops reading until the writer
// catches up, which lets TCP hold back a client that sends faster than we can answer. One read
// adds at most half its size (a data message takes at least 4 bytes, its acknowledgement 2).
constexpr std::size_t kMaxPendingAckBytes = 64 * 1024;
// Small messages are gathered into one write up to this size.
constexpr std::size_t kBatchBytes = 64 * 1024;

void writeAll(JSocketOutputStream& output, std::string& bytes) {
  JBlock view(static_cast<int>(bytes.size()), bytes.data(), JBlock::VIEW);
  output.write(view);
}

}  // namespace

NetPeer::Client::Client(NetPeer& owner, int clientId, const JSocket& socket)
    : peer(owner),
      id(clientId),
      remote("port " + std::to_string(socket.remotePort())),
      socket_(socket),
      input_(socket),
      output_(socket),
      readerBody_([this] { readLoop(); }),
      writerBody_([this] { writeLoop(); }),
      reader_(&readerBody_),
      writer_(&writerBody_) {}

void NetPeer::Client::start() { reader_.start(); }

void NetPeer::Client::end(const std::string& reason) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_) {
      ended_ = true;
      endReason_ = reason;
      // Nothing more goes to this client; what it was owed is let go now, not at the reaping.
      queue_.clear();
      queuedBytes_ = 0;
      pendingAcks_.clear();
    }
  }
  changed_.notify_all();
  socket_.close();
}

void NetPeer::Client::join() {
  reader_.waitFor();
  writer_.waitFor();
}

bool NetPeer::Client::isEnded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

int NetPeer::Client::inFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_;
}

bool NetPeer::Client::hasRoomFor(std::size_t size) const {
  // One message always fits an empty queue, whatever its size, so a large typed payload can go.
  if (queue_.empty()) return true;
  return queue_.size() < peer.options_.maxQueuedMessages &&
         queuedBytes_ + size <= peer.options_.maxQueuedBytes;
}

SendResult NetPeer::Client::enqueue(std::string message, std::chrono::milliseconds timeout,
                                     bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t size = message.size();
  if (!hasRoomFor(size)) {
    if (!wait) return SendResult::timedOut;
    changed_.wait_for(lock, timeout, [&] { return ended_ || hasRoomFor(size); });
  }
  if (ended_) return SendResult::noSuchClient;
  if (!hasRoomFor(size)) return SendResult::timedOut;
  queuedBytes_ += size;
  queue_.push_back(std::move(message));
  lock.unlock();
  changed_.notify_all();
  return SendResult::queued;
}

bool NetPeer::Client::waitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return ended_ || (queue_.empty() && inFlight_ == 0); });
  return !ended_ && queue_.empty() && inFlight_ == 0;
}

bool NetPeer::Client::waitUntilFlushed(std::chrono::milliseconds timeout) {
  const int window = peer.options_.window;
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return ended_ || (pendingAcks_.empty() && !writing_ && (queue_.empty() || inFlight_ >= window));
  });
}

void NetPeer::Client::readLoop() {
  Counters& counters = *peer.counters_;
  if (peer.onClient_) peer.onClient_(PeerClientEvent{id, true, remote, {}});
  try {
    // Nothing may reach the client before its channel count, so it goes before the writer runs.
    unsigned char channels = static_cast<unsigned char>(peer.options_.channels);
    JBlock countByte(channels);
    output_.write(countByte);
    writer_.start();
    std::vector<char> buffer(kReadBytes);
    ClientStreamParser parser;
    while (!isEnded()) {
      JBlock view(static_cast<int>(buffer.size()), buffer.data(), JBlock::VIEW);
      const int got = input_.read(view);
      parser.feed(buffer.data(), static_cast<std::size_t>(got));
      ReadAnswer answer;
      std::string error;
      for (ClientEvent event = parser.next(); event.kind != ClientEvent::none;
           event = parser.next()) {
        if (event.kind == ClientEvent::error) {
          error = event.reason;
          break;
        }
        gather(event, answer);
      }
      // What came before a break in the framing is answered as it would have been without it.
      this->answer(answer);
      if (!error.empty()) {
        ++counters.protocolErrors;
        end("protocol error: " + error);
      }
    }
  } catch (JException* e) {
    end(JException::adopt(e)->message());
  }
  end("ended");
  writer_.waitFor();
  std::string reason;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reason = endReason_;
  }
  peer.clientEnded(*this, reason);
  finished_ = true;
}

void NetPeer::Client::gather(ClientEvent& event, ReadAnswer& answer) const {
  if (event.kind == ClientEvent::ack) {
    ++answer.acksReceived;
    return;
  }
  answer.acks += encodeAck(event.sequence);
  if (peer.options_.echo) {
    answer.echoes.push_back(fitsText(event.payload)
                                ? encodeText(event.channel, event.payload)
                                : encodeTyped(event.channel, kTypedBytes, event.payload));
  }
  answer.messages.push_back(PeerMessage{id, event.channel, event.sequence,
                                        std::move(event.payload),
                                        std::chrono::system_clock::now()});
}

void NetPeer::Client::answer(ReadAnswer& answer) {
  if (answer.acksReceived == 0 && answer.messages.empty()) return;
  Counters& counters = *peer.counters_;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (int i = 0; i < answer.acksReceived; ++i) {
      if (inFlight_ > 0) {
        --inFlight_;
        ++counters.acksReceived;
      } else {
        ++counters.strayAcks;
      }
    }
    if (!answer.messages.empty() && !ended_ && pendingAcks_.size() >= kMaxPendingAckBytes) {
      // The room the acknowledgements made is not held back while the reader waits.
      changed_.notify_all();
      changed_.wait(lock, [&] { return ended_ || pendingAcks_.size() < kMaxPendingAckBytes; });
    }
    if (ended_) return;
    pendingAcks_ += answer.acks;
    // The reader must not wait for room here: the window opens only through acknowledgements
    // it reads. An echo that finds the queue full is dropped.
    for (std::string& echo : answer.echoes) {
      if (hasRoomFor(echo.size())) {
        queuedBytes_ += echo.size();
        queue_.push_back(std::move(echo));
      } else {
        ++counters.echoesDropped;
      }
    }
  }
  changed_.notify_all();
  // The echoes are queued before the handler hears of their messages, so that whoever counts
  // messages in the handler and then stops the peer finds the echoes queued and flushed.
  for (const PeerMessage& message : answer.messages) {
    ++counters.messagesReceived;
    counters.payloadBytesReceived += message.payload.size();
    if (peer.onMessage_) peer.onMessage_(message);
  }
}

void NetPeer::Client::writeLoop() {
  Counters& counters = *peer.counters_;
  const int window = peer.options_.window;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] {
      return ended_ || !pendingAcks_.empty() || (!queue_.empty() && inFlight_ < window);
    });
    if (ended_) return;
    std::string batch;
    batch.swap(pendingAcks_);
    const std::uint64_t acks = batch.size() / 2;
    std::uint64_t messages = 0;
    while (!queue_.empty() && inFlight_ < window) {
      std::string& next = queue_.front();
      if (!batch.empty() && batch.size() + next.size() > kBatchBytes) break;
      queuedBytes_ -= next.size();
      if (batch.empty()) {
        batch.swap(next);
      } else {
        batch += next;
      }
      queue_.pop_front();
      ++inFlight_;
      ++messages;
    }
    writing_ = true;
    lock.unlock();
    changed_.notify_all();
    std::string failure;
    try {
      writeAll(output_, batch);
      counters.acksSent += acks;
      counters.messagesSent += messages;
    } catch (JException* e) {
      ++counters.sendFailures;
      failure = "write failed: " + JException::adopt(e)->message();
    }
    lock.lock();
    writing_ = false;
    changed_.notify_all();
    if (!failure.empty()) {
      lock.unlock();
      end(failure);
      return;
    }
  }
}

}  // namespace jnetpeer
