#include "TestPeer.h"

#include <algorithm>
#include <random>

#include "JException.h"
#include "JInetAddress.h"
#include "JSocketInputStream.h"
#include "JSocketOutputStream.h"

namespace jtest::net {

struct TestPeer::Connection {
  // The streams are built from the member socket, so socket has to stay declared before in and
  // out.
  explicit Connection(JSocket s) : socket(std::move(s)), in(socket), out(socket) {}
  JSocket socket;
  JSocketInputStream in;
  JSocketOutputStream out;
  // Keeps whole writes apart: the reader thread sends the greeting and acknowledgements while a
  // test thread may be in send().
  std::mutex writeMutex;
  std::string bytes;  // guarded by the peer's mutex_
  std::vector<std::string> reads;  // the same bytes as each read took them; guarded by mutex_
  bool ended = false;  // guarded by the peer's mutex_
};

// Each data message starts with a two-byte length, low byte first, that counts the sequence and
// channel bytes too. For example 5, 0, 7, 1, 'a', 'b', 'c' has length 5 and gives sequence 7,
// channel 1, payload "abc", and at moves on by 7. Parsing stops at the first message that is not
// complete.
std::vector<DataMessage> parseModuleStream(const std::string& bytes, int* acknowledgements,
                                           std::string* rest) {
  std::vector<DataMessage> messages;
  int acks = 0;
  std::size_t at = 0;
  while (at + 2 <= bytes.size()) {
    const auto lo = static_cast<unsigned char>(bytes[at]);
    const auto hi = static_cast<unsigned char>(bytes[at + 1]);
    if (lo == 1 && hi == 0) {  // a data message's length is at least 2
      ++acks;
      at += 2;
      continue;
    }
    const std::size_t length = lo | (hi << 8);
    if (at + 2 + length > bytes.size()) break;
    DataMessage message;
    message.sequence = static_cast<unsigned char>(bytes[at + 2]);
    message.channel = static_cast<unsigned char>(bytes[at + 3]);
    message.payload = bytes.substr(at + 4, length - 2);
    messages.push_back(message);
    at += 2 + length;
  }
  if (acknowledgements != nullptr) *acknowledgements = acks;
  // substr builds its copy before the assignment, so rest may point to the very string passed as
  // bytes; readLoop relies on this.
  if (rest != nullptr) *rest = bytes.substr(at);
  return messages;
}

std::string peerMessage(int sequence, int channel, const std::string& payload) {
  std::string message;
  message += static_cast<char>(sequence);
  message += static_cast<char>(channel);
  message += payload;
  message += '\0';
  return message;
}

TestPeer::TestPeer() : TestPeer(Options()) {}

TestPeer::TestPeer(Options options)
    : options_(std::move(options)), server_(JInetAddress(JString("127.0.0.1")), 0, 64) {
  // The server was bound to port 0, so the system picked a free port and the number has to be read
  // back.
  port_ = server_.localPort();
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TestPeer::~TestPeer() {
  // The order matters: once the acceptor is joined, no connection or reader can be added, so the
  // lists taken next are complete. Sockets are closed before the joins to end reads in progress,
  // and the joins run without mutex_ because each reader locks it on its way out.
  stopping_ = true;
  server_.close();
  acceptor_.join();
  std::vector<std::shared_ptr<Connection>> connections;
  std::vector<std::thread> readers;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    connections = connections_;
    readers.swap(readers_);
  }
  for (auto& c : connections) c->socket.close();
  for (auto& t : readers) t.join();
}

void TestPeer::acceptLoop() {
  unsigned seed = 1;
  while (!stopping_) {
    JSocket accepted;
    try {
      if (!server_.accept(accepted, 50)) continue;
    } catch (JException* e) {
      delete e;  // closed: the peer is going
      return;
    }
    auto connection = std::make_shared<Connection>(accepted);
    std::lock_guard<std::mutex> guard(mutex_);
    connections_.push_back(connection);
    // The seed is taken here on the acceptor thread, so connections get 1, 2, 3 and so on in order
    // of acceptance and draw the same random choices in every run. The captured shared pointer
    // keeps the connection alive for its reader.
    readers_.emplace_back([this, connection, s = seed++] { readLoop(connection, s); });
    changed_.notify_all();
  }
}

void TestPeer::readLoop(const std::shared_ptr<Connection>& connection, unsigned seed) {
  std::minstd_rand random(seed);
  // A flapping peer ends a quarter of its connections before the greeting and the others after
  // reading a random handful of bytes.
  const bool dropAtOnce = options_.closeAtOnce || refusing_.load() || (options_.flap && random() % 4 == 0);
  std::size_t dropAfter = options_.flap ? random() % 24 : SIZE_MAX;
  auto write = [&](const std::string& bytes) {
    std::lock_guard<std::mutex> guard(connection->writeMutex);
    connection->out.write(JBlock::fromString(bytes));
  };
  try {
    if (!dropAtOnce && options_.greeting) write(*options_.greeting);
    if (!dropAtOnce && options_.overlong) write(std::string(JSocketInputStream::MAX_STRING + 100, 'o'));
    std::size_t total = 0;
    std::string pending;
    while (!dropAtOnce && !options_.stopReading && total <= dropAfter) {
      const bool draining = draining_.load();
      if (!draining && total >= options_.pauseAfter) {
        // Hold still, without reading, until the test lets the peer drain.
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait_for(guard, milliseconds(20));
        if (stopping_.load() || connection->socket.isClosed()) break;
        continue;
      }
      std::size_t step = 4096;
      if (!draining && options_.readStep > 0) step = options_.readStep;
      if (!draining && options_.pauseAfter != SIZE_MAX) step = std::min(step, options_.pauseAfter - total);
      JBlock chunk;
      chunk.setSize(static_cast<int>(step));
      const int got = connection->in.read(chunk);
      const std::string bytes(static_cast<char*>(chunk), got);
      total += got;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        connection->bytes += bytes;
        connection->reads.push_back(bytes);
      }
      changed_.notify_all();
      if (options_.acknowledge) {
        int acks = 0;
        pending += bytes;
        const auto messages = parseModuleStream(pending, &acks, &pending);
        std::string replies;
        for (const auto& m : messages) replies += std::string{static_cast<char>(m.sequence), '\0'};
        if (!replies.empty()) write(replies);
      }
      if (!draining && options_.readInterval.count() > 0) {
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait_for(guard, options_.readInterval, [&] { return stopping_.load() || draining_.load(); });
      }
    }
    if (options_.stopReading) {
      // Hold the connection open without reading until the test or the peer ends it.
      std::unique_lock<std::mutex> guard(mutex_);
      while (!stopping_.load() && !connection->socket.isClosed()) {
        changed_.wait_for(guard, milliseconds(20));
      }
    }
  } catch (JException* e) {
    delete e;  // the module closed the connection, or the test dropped it
  }
  connection->socket.close();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    connection->ended = true;
  }
  changed_.notify_all();
}

// A negative index means the latest connection; null comes back when there is none or the index is
// too high. It locks mutex_ itself, so a caller must not already hold it.
std::shared_ptr<TestPeer::Connection> TestPeer::connection(int index) const {
  std::lock_guard<std::mutex> guard(mutex_);
  if (connections_.empty()) return nullptr;
  if (index < 0) index = static_cast<int>(connections_.size()) - 1;
  if (index >= static_cast<int>(connections_.size())) return nullptr;
  return connections_[index];
}

int TestPeer::connectionCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(connections_.size());
}

int TestPeer::openConnectionCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  int open = 0;
  for (const auto& c : connections_) open += c->ended ? 0 : 1;
  return open;
}

// Ended connections count as well, since entries are never removed from the list.
bool TestPeer::waitForConnections(int count, milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, timeout, [&] { return static_cast<int>(connections_.size()) >= count; });
}

std::string TestPeer::received(int index) const {
  auto c = connection(index);
  if (!c) return {};
  std::lock_guard<std::mutex> guard(mutex_);
  return c->bytes;
}

std::vector<std::string> TestPeer::reads(int index) const {
  auto c = connection(index);
  if (!c) return {};
  std::lock_guard<std::mutex> guard(mutex_);
  return c->reads;
}

bool TestPeer::waitForBytes(std::size_t count, milliseconds timeout, int index) const {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, timeout, [&] {
    if (connections_.empty()) return false;
    // Worked out anew on each check, so a negative index follows a newer connection that arrives
    // during the wait. connection() cannot be used here because mutex_ is already held.
    const int at = index < 0 ? static_cast<int>(connections_.size()) - 1 : index;
    return at < static_cast<int>(connections_.size()) && connections_[at]->bytes.size() >= count;
  });
}

bool TestPeer::waitForEnd(int index, milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, timeout, [&] {
    return index < static_cast<int>(connections_.size()) && connections_[index]->ended;
  });
}

bool TestPeer::send(const std::string& bytes) {
  auto c = connection(-1);
  if (!c) return false;
  try {
    // Only the write mutex is held during the write, so a write that blocks does not keep the
    // reader from recording bytes.
    std::lock_guard<std::mutex> guard(c->writeMutex);
    c->out.write(JBlock::fromString(bytes));
    return true;
  } catch (JException* e) {
    delete e;
    return false;
  }
}

void TestPeer::drain() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Set under the mutex so that a reader which has just tested the flag and is about to sleep
    // cannot miss the notification.
    draining_ = true;
  }
  changed_.notify_all();
}

void TestPeer::drop() {
  auto c = connection(-1);
  if (!c) return;
  // Only closes the socket; the connection's reader marks it ended afterwards, so a test that
  // needs that state has to wait for it.
  c->socket.close();
  changed_.notify_all();
}

}  // namespace jtest::net
