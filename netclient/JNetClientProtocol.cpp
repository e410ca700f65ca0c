// JNetClientObj's channels on the wire: the send path, the receive loop with its
// acknowledgements and typed payloads, and the outputs. It calls nothing of the connection's
// file: the send path is handed the module's close, and the worker's waits are the mandate's.
//
//   data message, module to peer:  [length u16 LE = payload + 2][sequence][channel][payload]
//   acknowledgement, both ways:    [sequence][0]
//   message of the peer:           one string read: [sequence][channel][payload], its zero after
//
// The worker takes the peer's messages in runs: those that one read of the socket brought in
// together (see JSocketInputStream::hasString), typed payloads whose raw bytes came with them
// included, acknowledged in one write and then delivered in order. The bytes on the wire are
// the same as one message at a time.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "JBlockData.h"
#include "JDataType.h"
#include "JException.h"
#include "JInteger.h"
#include "JNetClientObj.h"

namespace {
// The successor of a sequence number: 1, 2, ..., 128, 1, ...
unsigned char nextSequence(unsigned char s) { return static_cast<unsigned char>(s % 128 + 1); }

// The number `n` steps before s on the same ring.
unsigned char sequenceBefore(unsigned char s, std::uint64_t n) {
  return static_cast<unsigned char>((s - 1 + 128 - static_cast<int>(n % 128)) % 128 + 1);
}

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
    bool windowOpen = inFlight(sendSequence, ackSequence.load()) < WINDOW;
    if (!windowOpen) {
      // Messages held for the end of the run count as in flight; the peer can acknowledge them
      // only once they are written.
      writeHeld(start);
      windowOpen = awaitAcknowledgements(start);
      if (state.load() == 0) return false;  // the worker ended meanwhile: as an input while idle
    }
    if (!windowOpen) {
      dropConnection();  // the peer stopped acknowledging
      sendSequence = nextSequence(sendSequence);
      return false;
    }
    // The delivered block's bytes where the link holds them; outside a delivery, through access
    // into a handle of our own.
    JBlock::Span bytes{};
    std::optional<JBlock> payload;
    if (!link.deliveredSpan(bytes)) {
      link.access(JBlockData(payload.emplace()));
      bytes = payload->span();
    }
    // A longer block would need a length the 16-bit field cannot hold, and a cut length would
    // make the peer misread every later message; it is lost as a failed write is.
    if (bytes.size > MAX_PAYLOAD) return false;
    // The message: the length of what follows it (the payload and the two bytes before it),
    // least significant byte first, the sequence number, the channel, the payload. Put together
    // in place, without a block for each piece.
    const unsigned length = static_cast<unsigned>(bytes.size) + 2;
    const char header[4] = {static_cast<char>(length & 0xff), static_cast<char>(length >> 8),
                            static_cast<char>(sendSequence), static_cast<char>(port - 1)};
    std::string& into = inDeliveryRun ? heldMessages : messageBytes;
    if (!inDeliveryRun) into.clear();
    // Room first, so that a message goes in whole or not at all.
    into.reserve(into.size() + sizeof header + static_cast<std::size_t>(bytes.size));
    into.append(header, sizeof header);
    if (bytes.size > 0) into.append(bytes.data, static_cast<std::size_t>(bytes.size));
    if (inDeliveryRun) {
      // Written with the others of this run at its end, in one write.
      ++heldCount;
      sendSequence = nextSequence(sendSequence);
      if (heldMessages.size() >= HELD_BYTES) writeHeld(start);
      return true;
    }
    // A write that cannot finish in time closes the socket before a later byte can follow
    // the torn message; the worker then finds the connection lost and makes it again.
    const JBlock message(static_cast<int>(messageBytes.size()), messageBytes.data(), JBlock::VIEW);
    output.write(message, timeLeft(start));
    count(messagesSent, 1);
    sendSequence = nextSequence(sendSequence);
    return true;
  } catch (JException* e) {
    JException::adopt(e);  // the block is lost; the worker notices a lost connection by itself
  }
  return false;
}

void JNetClientObj::writeHeld(std::chrono::steady_clock::time_point start) {
  if (heldCount == 0) return;
  const std::uint64_t messages = heldCount;
  const JBlock bytes(static_cast<int>(heldMessages.size()), heldMessages.data(), JBlock::VIEW);
  heldCount = 0;
  try {
    output.write(bytes, timeLeft(start));
  } catch (JException*) {
    // As for a message written at once: a lost message does not use up its number.
    heldMessages.clear();
    sendSequence = sequenceBefore(sendSequence, messages);
    count(messagesDropped, messages);
    throw;
  }
  heldMessages.clear();
  count(messagesSent, messages);
}

void JNetClientObj::deliveryRunBegins() { inDeliveryRun = true; }

void JNetClientObj::deliveryRunEnds() {
  inDeliveryRun = false;
  // Only the host thread holds messages back, so it may look without the lock: a run that sent
  // nothing costs no lock.
  if (heldCount == 0) return;
  const auto start = std::chrono::steady_clock::now();
  JLockGuard guard(lock);
  try {
    writeHeld(start);
  } catch (JException* e) {
    JException::adopt(e);  // those messages are lost; the worker notices a lost connection
  }
}

bool JNetClientObj::awaitAcknowledgements(std::chrono::steady_clock::time_point start) {
  // Acknowledgements that the peer sent in time may still sit unread in the socket while the
  // worker is held up: not yet scheduled, waiting for `lock` to acknowledge a message of the
  // peer, or for room to deliver one. It gets until the send limit to take them in, with the
  // lock let go meanwhile. A peer that stopped acknowledging is still dropped, only that much
  // later.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      start + std::chrono::milliseconds(SEND_LIMIT_MS) - std::chrono::steady_clock::now());
  lock.unlock();
  // Told to the host as a wait for the worker, so that the worker, which may be waiting for room
  // to deliver a message of the peer, is let through and reads on. Only this worker passes the
  // runtime's bound, and for this wait's few milliseconds at most.
  thread.waitUntil([this] { return inFlight(sendSequence, ackSequence.load()) < WINDOW || state.load() == 0; },
                   static_cast<int>(std::max<long long>(0, left.count())));
  lock.lock();
  return inFlight(sendSequence, ackSequence.load()) < WINDOW;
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
      ackSequence = sequence;  // at once: the send path may be waiting for it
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
      // Every message of the run is acknowledged before any payload is looked at, in one write.
      if (!writeAcknowledgements(acknowledgements)) return;
      for (PeerBlock& taken : run) {
        if (taken.rawBytesToRead && !readTypedPayload(taken.block)) return;
        deliver(taken.channel - 1, taken.block);
      }
    }
  } catch (JException* e) {
    JException::adopt(e);  // the connection is lost; run decides whether to make it again
  }
}

void JNetClientObj::access(int port, JLinkObj&, const JDataType& data) {
  if (port < 0 || port >= N.load()) return;
  try {
    if (const auto* block = dynamic_cast<const JBlock*>(&outputBlocks[port])) data.setValue(*block);
  } catch (JException* e) {
    JException::adopt(e);  // no slot to read
  }
}
