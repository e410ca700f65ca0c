// JNetClientObj's connection and inputs: the destructor, property edits, the inputs (enable,
// channel count, data handed to the send path), open, close, reset, the worker's body and its
// socket steps. The top of the module: it uses the object, the protocol and the mandate.
#include <chrono>

#include "JCharacter.h"
#include "JException.h"
#include "JInetAddress.h"
#include "JInteger.h"
#include "JIntegerData.h"
#include "JNetClientObj.h"
#include "JIntegerProperty.h"
#include "JSocketInputStream.h"
#include "JSocketOutputStream.h"
#include "JStringProperty.h"

JNetClientObj::~JNetClientObj() { close(); }

unsigned char JNetClientObj::updateProperty(JProperty& property) {
  if (JModuleObj::updateProperty(property)) return 1;
  // Only the low byte counts, as the enable flag has always been read.
  const bool wasEnabled = static_cast<unsigned char>(enabled) != 0;
  close();

  const JString name = property.getName();
  bool taken = false;
  if (name == "port") {
    if (const auto* value = dynamic_cast<const JIntegerProperty*>(&property)) {
      port = value->getValue();
      taken = true;
    }
  } else if (name == "N") {
    if (const auto* value = dynamic_cast<const JIntegerProperty*>(&property)) {
      setChannels(value->getValue(), true);
      taken = true;
    }
  } else if (name == "hostName/IPaddress") {
    if (const auto* value = dynamic_cast<const JStringProperty*>(&property)) {
      address = value->getValue();
      taken = true;
    }
  }

  if (wasEnabled) open();
  if (!taken) return 0;
  repaint();
  return 1;
}

void JNetClientObj::engine(int port, JLinkObj& link) {
  if (port == 0) {
    link.access(JIntegerData(enabled));
    if (enabled != 0) {
      if (!isActive()) open();
    } else if (isActive()) {
      close();
    }
    return;
  }
  if (port == 1) {
    int count = 0;
    link.access(JIntegerData(count));
    setChannels(count, 1);
    return;
  }
  // The channel byte must stay within 1 to 128; the host delivers to no other port.
  if (port < 2 || port > MAX_CHANNELS + 1) return;
  // The send path lies below this file: it is told how to drop the connection.
  sendInput(port, link, [this] { close(); });
}

bool JNetClientObj::isActive() const { return state.load() != 0 || mandate.held(); }

void JNetClientObj::pauseBeforeRetry() {
  // The pacing of connect attempts, cut short by a stop so that close never waits for it.
  mandate.pauseUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(attemptPauseMs.load()));
}

void JNetClientObj::paceAttempt() {
  mandate.pauseUntil(lastAttemptStart + std::chrono::milliseconds(attemptPauseMs.load()));
  lastAttemptStart = std::chrono::steady_clock::now();
}

void JNetClientObj::installStreams() {
  JSocketInputStream newInput(socket);
  // A peer's messages come a few at a time and are taken from the stream's buffer: a read that
  // drained the socket is followed by a wait, not by a read that finds it empty.
  newInput.waitAfterShortReads();
  // Nor does it wake for each acknowledgement while they keep coming: it waits for the bytes of
  // a data message, or of two acknowledgements, and reads a last one within ACK_LULL_MS.
  newInput.wakeForMessagesOf(PEER_MESSAGE_BYTES, ACK_LULL_MS);
  JSocketOutputStream newOutput(socket);
  if (!mandate.lockUnlessWithdrawn()) throw new JException("the connection was stopped while it was made");
  input = newInput;
  output = newOutput;
  ackSequence = sendSequence.load();
  lock.unlock();
}

void JNetClientObj::finishWorker(bool withRepaint) {
  mandate.withdraw();
  if (withRepaint) repaint();
}

void JNetClientObj::open() {
  JLockGuard guard(lock);
  if (isActive()) return;
  // A worker that was told to stop (by reset) or is ending on its own may still be on its way
  // out; it must be gone before another one starts. Waiting on a thread that has returned, or
  // never started, costs nothing.
  if (workerAlive.load(std::memory_order_acquire)) closeSocket();
  thread.waitFor();
  mandate.grant();
  workerAlive.store(true, std::memory_order_release);
  try {
    thread = JThread(this);
    thread.start();
    thread.setPriority(JThread::TNORM_PRIORITY + 1);
  } catch (JException* e) {
    JException::adopt(e);  // no thread to be had: the module stays idle
    workerAlive.store(false, std::memory_order_release);
    mandate.withdraw();
  }
}

void JNetClientObj::close() {
  JLockGuard guard(lock);
  const bool wasActive = isActive();
  if (!wasActive && !workerAlive.load(std::memory_order_acquire)) {
    // Nothing to stop; but the thread may still be leaving run (an override of it included),
    // and the destructor must not let the module go before it has.
    thread.waitFor();
    return;
  }
  mandate.withdraw();
  thread.setPriority(JThread::TNORM_PRIORITY);
  closeSocket();
  // The worker never waits for `lock` once the stop is requested, so holding it here is safe.
  thread.waitFor();
  if (!wasActive) return;  // only waited for a worker that reset had already stopped
  repaint();
  ackSequence = 1;
  sendSequence = 1;
}

void JNetClientObj::reset() {
  mandate.withdraw();
  outputBlocks.reset();
  socket.close();
}

void JNetClientObj::createSocket() {
  bool isName = false;
  for (const char* c = address; *c != 0; ++c) {
    if (JCharacter::isAlpha(static_cast<unsigned char>(*c))) {
      isName = true;
      break;
    }
  }
  const auto peerPort = static_cast<unsigned short>(port.load() & 0xFFFF);
  if (isName) {
    JInetAddress peer(address);
    socket = JSocket(peer, peerPort, 1);
    address = peer.getHostName();
  } else {
    JInetAddress peer(JInetAddress::getAddrByJString(address));
    socket = JSocket(peer, peerPort, 1);
    address = peer.getAddressJString();
  }
}

unsigned char JNetClientObj::connectSocket() {
  if (!socket.connect()) return 0;
  // Data inputs may go out on the new connection from here on, before the peer's count comes.
  installStreams();
  unsigned char count = 0;
  JBlock countByte(count);
  input.read(countByte);
  setChannels(count, 1);
  return 1;
}

void JNetClientObj::closeSocket() {
  try {
    socket.close();
  } catch (JException* e) {
    JException::adopt(e);  // a socket that will not close cleanly is gone all the same
  }
}

void JNetClientObj::run() {
  lastAttemptStart = {};  // a worker started by open tries at once
  for (;;) {
    try {
      createSocket();
    } catch (JException* e) {
      JException::adopt(e);  // no socket to be had: the worker ends and the module goes idle
      closeSocket();
      finishWorker(true);
      break;
    }
    if (!mandate.advance(1)) {  // stopped while resolving
      closeSocket();
      finishWorker(true);
      break;
    }
    repaint();

    bool connected = false;
    bool failed = false;
    try {
      while (mandate.held()) {
        // A peer that accepts and closes at once, or resets, must not drive a tight loop.
        paceAttempt();
        if (!mandate.held()) break;
        if (connectSocket()) {
          connected = true;
          break;
        }
        pauseBeforeRetry();
      }
    } catch (JException* e) {
      JException::adopt(e);  // the attempt failed: a fresh pass decides what comes next
      failed = true;
    }
    if (failed) {
      closeSocket();
      if (mandate.held()) continue;  // a fresh pass at once
      finishWorker(true);
      break;
    }
    if (!connected) {
      closeSocket();
      finishWorker(true);
      break;
    }

    if (!mandate.advance(static_cast<unsigned char>(state.load() + 1))) break;
    repaint();
    receiveLoop();
    // Stopped by close (which repaints after its wait) or reset (which does not): end at once.
    if (!mandate.held()) break;
    closeSocket();
  }
  workerAlive.store(false, std::memory_order_release);
}
