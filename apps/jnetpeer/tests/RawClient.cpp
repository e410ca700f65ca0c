/*
 * Connects to a loopback port, sends raw bytes and keeps what comes back for a test to inspect.
 * The thread in run() stores each read twice, joined and on its own, under one mutex and wakes the
 * waiting calls; the socket is closed before that thread is waited for. The free functions at the
 * end need no connection and work on plain strings.
 */
#include "RawClient.h"

#include <cstdio>
#include <cstdlib>

#include "JBlock.h"
#include "JException.h"
#include "JInetAddress.h"
#include "JSocketInputStream.h"
#include "JSocketOutputStream.h"

RawClient::RawClient(int port, bool readsBack)
    : socket_(JInetAddress(JInetAddress::getAddrByJString("127.0.0.1")),
              static_cast<unsigned short>(port)),
      reader_(this) {
  connected_ = socket_.connect() != 0;
  if (!connected_) return;
  input_ = JSocketInputStream(socket_);
  output_ = JSocketOutputStream(socket_);
  if (readsBack) reader_.start();
}

RawClient::~RawClient() {
  close();
  reader_.waitFor();
}

void RawClient::close() { socket_.close(); }

bool RawClient::write(const std::string& bytes) {
  try {
    output_.write(JBlock::fromString(bytes));
    return true;
  } catch (JException* e) {
    delete e;
    return false;
  }
}

void RawClient::run() {
  char buffer[4096];
  try {
    for (;;) {
      JBlock view(sizeof buffer, buffer, JBlock::VIEW);
      const int got = input_.read(view);
      // Taken only after the read returns, so the getters and waiters are not held up while the
      // connection is quiet.
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(got));
      reads_.emplace_back(buffer, static_cast<std::size_t>(got));
      changed_.notify_all();
    }
  } catch (JException* e) {
    delete e;
  }
  // Set under the mutex, so a waiter cannot check the flag, miss this notification and then sleep
  // until its time-out.
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

bool RawClient::waitForBytes(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool RawClient::waitForClose(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return closed_; });
}

std::string RawClient::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<std::string> RawClient::reads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reads_;
}

std::string hex(const std::string& bytes) {
  std::string text;
  char pair[4];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02x ", c);
    text += pair;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

std::vector<PeerFrame> splitPeerStream(const std::string& bytes) {
  std::vector<PeerFrame> frames;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t zero = bytes.find('\0', at);
    if (zero == std::string::npos) break;
    PeerFrame frame;
    frame.sequence = static_cast<unsigned char>(bytes[at]);
    // A zero right after the sequence byte marks an acknowledgement: 05 00 gives sequence 5 and
    // moves on two bytes.
    if (zero == at + 1) {
      frame.ack = true;
      frames.push_back(frame);
      at = zero + 1;
      continue;
    }
    frame.channel = static_cast<unsigned char>(bytes[at + 1]);
    // In 05 01 68 69 00 the zero is at 4, so this takes three bytes from 2: "hi" and its zero.
    frame.delivered = bytes.substr(at + 2, zero + 1 - (at + 2));
    std::size_t end = zero + 1;
    const unsigned char first = static_cast<unsigned char>(frame.delivered[0]);
    if (first == 0x02 || first == 0x03) {
      // Decimal digits between the type byte and the zero give the payload's length: 02 33 00 is
      // followed by three bytes, which may be zeros themselves.
      const std::size_t count = std::strtoul(frame.delivered.c_str() + 1, nullptr, 10);
      if (bytes.size() - end < count) break;
      frame.delivered += bytes.substr(end, count);
      end += count;
    }
    frames.push_back(frame);
    at = end;
  }
  return frames;
}
