// JNetClientObj's channels on the wire: the send path, the receive loop with its
// acknowledgements and typed payloads, and the outputs. It calls nothing of the connection's
// file: the send path is handed the module's close, and the worker's waits are the mandate's.
//
//   data message, module to peer:  [length u16 LE = payload + 2][sequence][channel][payload]
//   acknowledgement, both ways:    [sequence][0]
//   message of the peer:           one string read: [sequence][channel][payload], its zero after
//
// Each data input is one message and one write, made while its input is handled, so that its
// number is used exactly when its bytes go out. The worker takes the peer's messages in runs: those that one read of the socket brought in
// together (see JSocketInputStream::hasString), typed payloads whose raw bytes came with them
// included, acknowledged in one write and then delivered in order. The bytes on the wire are
// the same as one message at a time.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "JBlockData.h"
#include "JDataType.h"
#include "JException.h"
#include "JInteger.h"
#include "JNetClientObj.h"

namespace {
// The successor of a sequence number: 1, 2, ..., 128, 1, ...
unsigned char nextSequence(unsigned char s) { return static_cast<unsigned char>(s % 128 + 1); }

// Messages sent and not yet acknowledged, as the window test has always computed it: a number
// acknowledged further ahead than the module sent gives a negative difference, whose low byte
// is large enough to count as a full window.
unsigned char inFlight(unsigned char sent, unsigned char acknowledged) {
  const int d = (static_cast<int>(sent) - static_cast<int>(acknowledged) + 128) % 128;
  return static_cast<unsigned char>(d);
}
}  // namespace

void JNetClientObj::sendInput(int port, JLinkObj& link, const std::function<void()>& dropConnection) {
  if (!writeInput(port, link, dropConnection)) count(messagesDropped, 1);
}

void JNetClientObj::count(std::atomic<std::uint64_t>& counter, std::uint64_t n) {
  counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

int JNetClientObj::timeLeft(std::chrono::steady_clock::time_point start) {
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return std::max(0, SEND_LIMIT_MS - static_cast<int>(waited.count()));
}

bool JNetClientObj::writeInput(int port, JLinkObj& link, const std::function<void()>& dropConnection) {
  // The host thread's whole stay here is bounded, whatever the peer does: the lock is held by
  // the worker for one acknowledgement at most (ACK_LIMIT_MS), and the write gets the rest.
  const auto start = std::chrono::steady_clock::now();
  JLockGuard guard(lock);
  if (state.load() == 0) return false;
  try {
    if (inFlight(sendSequence.load(), ackSequence.load()) >= WINDOW) {
      // The peer stopped acknowledging: the connection ends at once, with no wait for
      // acknowledgements that might still come.
      dropConnection();
      sendSequence = nextSequence(sendSequence.load());
      return false;
    }
    JBlock payload;
    link.access(JBlockData(payload));
    // A longer block would need a length the 16-bit field cannot hold, and a cut length would
    // make the peer misread every later message; it is lost as a failed write is.
    if (payload.size() > MAX_PAYLOAD) return false;
    // The message: the length of what follows it (the payload and the two bytes before it),
    // least significant byte first, the sequence number, the channel, the payload.
    const unsigned char sequence = sendSequence.load();
    const unsigned length = static_cast<unsigned>(payload.size()) + 2;
    const char header[4] = {static_cast<char>(length & 0xff), static_cast<char>(length >> 8),
                            static_cast<char>(sequence), static_cast<char>(port - 1)};
    messageBytes.clear();
    messageBytes.reserve(sizeof header + static_cast<std::size_t>(payload.size()));
    messageBytes.append(header, sizeof header);
    if (payload.size() > 0) messageBytes.append(static_cast<const char*>(payload), static_cast<std::size_t>(payload.size()));
    // The number counts as used before the bytes leave: the peer's acknowledgement of it may
    // reach the worker before the write returns, and must find it in flight.
    sendSequence = nextSequence(sequence);
    try {
      // A write that cannot finish in time closes the socket before a later byte can follow
      // the torn message; the worker then finds the connection lost and makes it again.
      output.write(JBlock(static_cast<int>(messageBytes.size()), messageBytes.data(), JBlock::VIEW), timeLeft(start));
    } catch (JException*) {
      sendSequence = sequence;  // the message did not go: its number is the next one's
      throw;
    }
    count(messagesSent, 1);
    return true;
  } catch (JException* e) {
    JException::adopt(e);  // the block is lost; the worker notices a lost connection by itself
  }
  return false;
}

void JNetClientObj::takeAcknowledgement(unsigned char acknowledged) {
  // Only the worker writes ackSequence while connected; sendSequence is published by the send
  // path before its bytes leave, so every number the peer can have seen is counted here.
  const unsigned char last = ackSequence.load();
  const unsigned char next = sendSequence.load();
  const bool valid = acknowledged >= 1 && acknowledged <= 128 &&
                     inFlight(acknowledged, last) < inFlight(next, last);
  if (valid) {
    ackSequence = acknowledged;
    return;
  }
  // A number that is not in flight: a confused peer. Taking it would make the window look full
  // (or empty) for no message at all.
  count(strayAcknowledgements, 1);
}

bool JNetClientObj::writeAcknowledgements(const std::string& acknowledgements) {
  const JBlock bytes(static_cast<int>(acknowledgements.size()), const_cast<char*>(acknowledgements.data()), JBlock::VIEW);
  // The worker waits its turn behind the host thread's sends, so it is never starved of its
  // acknowledgements; close holds `lock` while it waits for this thread, so a stop ends the wait.
  if (!mandate.lockUnlessWithdrawn()) return false;
  try {
    output.write(bytes, ACK_LIMIT_MS);
  } catch (JException*) {
    lock.unlock();
    throw;
  }
  lock.unlock();
  return true;
}

int JNetClientObj::typedCount(const JBlock& block) {
  // The count text runs from the block's second byte to the first zero, at the latest the
  // string's own terminating zero copied into the block.
  const JString countText(static_cast<char*>(block) + 1, block.size() - 1, 0);
  const int count = JInteger(countText, JDataType::convertBase).value();
  return count < 0 || count > MAX_TYPED_COUNT ? -1 : count;
}

bool JNetClientObj::takeBufferedTypedPayload(JBlock& block) {
  const int count = typedCount(block);
  if (count < 0 || input.buffered() < static_cast<std::size_t>(count)) return false;
  // All of them are in the stream's buffer, so the reads below take them without waiting.
  return readTypedPayload(block);
}

bool JNetClientObj::readTypedPayload(JBlock& block) {
  const int count = typedCount(block);
  if (count < 0) return false;

  int offset = block.size();
  block.grow(offset + count);
  int left = count;
  while (left != 0) {
    JBlock piece(left, static_cast<char*>(block) + offset, 0);
    input.read(piece);
    const int got = piece.size();
    if (got <= 0 || got > left) throw new JException("typed payload: the stream delivered no bytes");
    left -= got;
    offset += got;
  }
  return true;
}

void JNetClientObj::deliver(int index, const JBlock& block) {
  messagesReceived.store(messagesReceived.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (index >= N.load() || index >= outputBlocks.size()) return;
  outputBlocks.set(index, block);
  broadcast(index);
}

bool JNetClientObj::takeRun(std::vector<PeerBlock>& run, std::string& acknowledgements) {
  run.clear();
  acknowledgements.clear();
  do {
    JString message;
    const int length = input.read(message);
    // An empty message holds no sequence number: there is nothing to take from it.
    if (length < 1) continue;
    const auto sequence = static_cast<unsigned char>(message[0]);
    if (message[1] == 0) {
      takeAcknowledgement(sequence);  // at once: the send path looks at the window next
      continue;
    }
    acknowledgements += static_cast<char>(sequence);
    acknowledgements += '\0';
    // The payload and the string's terminating zero, copied once into a block of its own.
    PeerBlock taken{static_cast<unsigned char>(message[1]),
                    JBlock(message.length() - 1, static_cast<char*>(message) + 2, JBlock::COPY)};
    // The raw bytes of a typed payload follow it on the stream: no message can be framed
    // before they are read. Those that came already are taken now; the acknowledgements of
    // the run do not wait for any that are still to come.
    taken.rawBytesToRead = isTyped(taken.block[0]) && !takeBufferedTypedPayload(taken.block);
    run.push_back(std::move(taken));
    if (run.back().rawBytesToRead) break;
  } while (run.size() < MAX_RUN && input.hasString());
  return !run.empty();
}

bool JNetClientObj::isTyped(char firstPayloadByte) {
  return firstPayloadByte != 0 && JDataType::bstr.indexOf(firstPayloadByte) >= 0;
}

void JNetClientObj::receiveLoop() {
  std::vector<PeerBlock> run;
  std::string acknowledgements;
  try {
    while (state.load() > 1) {
      if (!takeRun(run, acknowledgements)) continue;
      if (!handOn(run, acknowledgements)) return;
    }
  } catch (JException* e) {
    JException::adopt(e);  // the connection is lost; run decides whether to make it again
  }
}

namespace {
// Messages counted in hand for as long as they are held, on every way out.
class MessagesInHand {
 public:
  MessagesInHand(std::atomic<std::size_t>& count, std::size_t held) : count_(count), held_(held) { count_ += held_; }
  ~MessagesInHand() { count_ -= held_; }
  MessagesInHand(const MessagesInHand&) = delete;
  MessagesInHand& operator=(const MessagesInHand&) = delete;
  void releaseOne() {
    --held_;
    --count_;
  }
  void releaseAll() {
    count_ -= held_;
    held_ = 0;
  }

 private:
  std::atomic<std::size_t>& count_;
  std::size_t held_;
};
}  // namespace

bool JNetClientObj::handOn(std::vector<PeerBlock>& run, const std::string& acknowledgements) {
  // Counted in hand before the stop is looked at: a host that stops the intake and then finds
  // nothing in hand knows this run will be neither acknowledged nor delivered.
  MessagesInHand held(messagesInHand, run.size());
  if (intakeStopped.load()) {
    // The run has ended: the peer is told nothing of these. What is left of a typed payload is
    // still read, so that the acknowledgements after it are read as such.
    held.releaseAll();
    for (PeerBlock& taken : run) {
      if (taken.rawBytesToRead && !readTypedPayload(taken.block)) return false;
    }
    return true;
  }
  // Every message of the run is acknowledged before any payload is looked at, in one write.
  if (!writeAcknowledgements(acknowledgements)) return false;
  for (PeerBlock& taken : run) {
    if (taken.rawBytesToRead && !readTypedPayload(taken.block)) return false;
    deliver(taken.channel - 1, taken.block);
    held.releaseOne();
  }
  return true;
}

void JNetClientObj::stopIntake() { intakeStopped = true; }

void JNetClientObj::access(int port, JLinkObj&, const JDataType& data) {
  if (port < 0 || port >= N.load()) return;
  try {
    if (const auto* block = dynamic_cast<const JBlock*>(&outputBlocks[port])) data.setValue(*block);
  } catch (JException* e) {
    JException::adopt(e);  // no slot to read
  }
}
