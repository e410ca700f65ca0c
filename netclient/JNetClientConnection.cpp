// JNetClientObj's connection: the enable input, open, close, reset, the worker's body and its
// socket steps.
#include <chrono>

#include "JException.h"
#include "JInetAddress.h"
#include "JInteger.h"
#include "JNetClientObj.h"

bool JNetClientObj::isActive() const { return state.load() != 0 || keepRunning.load(); }

bool JNetClientObj::stopRequested() const { return !keepRunning.load(); }

void JNetClientObj::requestStop() {
  {
    std::lock_guard<std::mutex> guard(stateGuard);
    keepRunning.store(false);
    state.store(0);
  }
  stopSignal.notify_all();
  lock.wakeWaiters();  // a worker waiting for the lock gives up
}

bool JNetClientObj::advanceState(unsigned char next) {
  std::lock_guard<std::mutex> guard(stateGuard);
  if (!keepRunning.load()) return false;
  state.store(next);
  return true;
}

void JNetClientObj::pauseBeforeRetry() {
  // The pacing of connect attempts, cut short by a stop so that close never waits for it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CONNECT_PAUSE_MS);
  std::unique_lock<std::mutex> guard(stateGuard);
  stopSignal.wait_until(guard, deadline, [this] { return !keepRunning.load(); });
}

void JNetClientObj::paceAttempt() {
  const auto earliest = lastAttemptStart + std::chrono::milliseconds(CONNECT_PAUSE_MS);
  {
    std::unique_lock<std::mutex> guard(stateGuard);
    stopSignal.wait_until(guard, earliest, [this] { return !keepRunning.load(); });
  }
  lastAttemptStart = std::chrono::steady_clock::now();
}

bool JNetClientObj::lockForWorker() {
  return lock.lockUnless([this] { return stopRequested(); });
}

bool JNetClientObj::restartWindow() {
  if (!lockForWorker()) return false;
  ackSequence = sendSequence;
  lock.unlock();
  return true;
}

void JNetClientObj::finishWorker(bool withRepaint) {
  {
    std::lock_guard<std::mutex> guard(stateGuard);
    keepRunning.store(false);
    state.store(0);
  }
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
  {
    std::lock_guard<std::mutex> stateLock(stateGuard);
    keepRunning.store(true);
  }
  workerAlive.store(true, std::memory_order_release);
  try {
    thread = JThread(this);
    thread.start();
    thread.setPriority(JThread::TNORM_PRIORITY + 1);
  } catch (JException* e) {
    delete e;  // no thread to be had: the module stays idle
    workerAlive.store(false, std::memory_order_release);
    requestStop();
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
  requestStop();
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
  requestStop();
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
  input = JSocketInputStream(socket);
  output = JSocketOutputStream(socket);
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
    delete e;
  }
}

void JNetClientObj::run() {
  lastAttemptStart = {};  // a worker started by open tries at once
  for (;;) {
    try {
      createSocket();
    } catch (JException* e) {
      delete e;
      closeSocket();
      finishWorker(true);
      break;
    }
    if (!advanceState(1)) {  // stopped while resolving
      closeSocket();
      finishWorker(true);
      break;
    }
    repaint();

    bool connected = false;
    bool failed = false;
    try {
      while (!stopRequested()) {
        // A peer that accepts and closes at once, or resets, must not drive a tight loop.
        paceAttempt();
        if (stopRequested()) break;
        if (connectSocket()) {
          connected = true;
          break;
        }
        pauseBeforeRetry();
      }
    } catch (JException* e) {
      delete e;
      failed = true;
    }
    if (failed) {
      closeSocket();
      if (!stopRequested()) continue;  // a fresh pass at once
      finishWorker(true);
      break;
    }
    if (!connected) {
      closeSocket();
      finishWorker(true);
      break;
    }

    if (!restartWindow() || !advanceState(static_cast<unsigned char>(state.load() + 1))) break;
    repaint();
    receiveLoop();
    // Stopped by close (which repaints after its wait) or reset (which does not): end at once.
    if (stopRequested()) break;
    closeSocket();
  }
  workerAlive.store(false, std::memory_order_release);
}
