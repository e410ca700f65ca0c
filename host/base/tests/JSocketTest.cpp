/*
 * Exercises client and listening sockets over real loopback connections: connecting, accepting,
 * retrying, timing out, and closing while another thread is blocked. Helpers supply the hard
 * peers, a port with no listener and a listener whose queue is full, so that a connect is refused
 * or left waiting on demand. The blocked-call tests share one order: a worker publishes its thread
 * id, the test waits until that thread sleeps in poll, closes the socket, and then checks that the
 * call ended. A connect reports failure as false, while reads and untimed accepts report it by
 * throwing.
 */
#include "JServerSocket.h"
#include "JSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "BaseTestSupport.h"
#include "JSocketInputStream.h"
#include "JSocketOutputStream.h"
#include "JTestSupport.h"
#include "platform/SocketPlatform.h"

namespace platform = jhost::platform;

using jtest::base::thrownMessage;

namespace {

// Built on first use and kept until the program ends, so the returned reference stays valid for
// every caller.
const JInetAddress& loopback() {
  static const JInetAddress address{JString("127.0.0.1")};
  return address;
}

// Only prepares the socket; the caller still has to call connect(). The last argument must be 1,
// as 0 and 2 make the constructor throw.
JSocket socketTo(int port) { return JSocket(loopback(), static_cast<unsigned short>(port), 1); }

// A loopback port nobody listens on: bound once, then released.
int closedPort() {
  JServerSocket listener(loopback(), 0, 1);
  // Port 0 lets the system pick a free port, so the number is known only once the listener is
  // bound.
  int port = listener.localPort();
  listener.close();
  return port;
}

// Raw sockets the tests open to fill a listener's queue; closed with the fixture.
class RawConnections {
 public:
  ~RawConnections() {
    for (platform::SocketHandle socket : sockets_) platform::closeSocket(socket);
  }
  // Starts a non-blocking connect to `port` and answers whether it completed within `waitMs`.
  bool connectCompletes(int port, int waitMs) {
    const unsigned char loopbackBytes[4] = {127, 0, 0, 1};
    platform::SocketHandle socket = platform::openStream(4);
    if (socket == platform::kNoSocket) return false;
    // Stored before the connect starts, so the socket stays open after the call whatever the
    // outcome. A completed connection thereby keeps its place in the listener's queue.
    sockets_.push_back(socket);
    const auto start = platform::startConnect(
        socket, platform::socketAddress(4, loopbackBytes, static_cast<unsigned short>(port)));
    if (start == platform::ConnectStart::connected) return true;
    // A writable socket only means that the attempt has ended, perhaps in an error, so the outcome
    // is asked for separately.
    return start == platform::ConnectStart::inProgress &&
           platform::wait(socket, platform::kNoWake, platform::Direction::writable, waitMs) ==
               platform::WaitResult::ready &&
           platform::connectSucceeded(socket);
  }
  void closeLast() {
    platform::closeSocket(sockets_.back());
    sockets_.pop_back();
  }

 private:
  std::vector<platform::SocketHandle> sockets_;
};

// A listener whose queue is full, so that the kernel leaves further connects to it unanswered.
// Linux keeps one more connection than the backlog; a bounded number of probes finds the point
// at which a connect no longer completes.
class FullListener {
 public:
  FullListener() : listener_(loopback(), 0, 0) {
    // With backlog 0 on Linux, probe 0 completes and takes the one place, and probe 1 gets no
    // answer within 300 ms, which sets blocking_. If all 16 probes complete, blocking_ stays false
    // and the tests that need a full queue skip themselves.
    for (int probe = 0; probe < 16; ++probe) {
      if (!raw_.connectCompletes(port(), 300)) {
        // Withdraws the unanswered probe; the completed ones stay open and keep the queue full.
        raw_.closeLast();
        blocking_ = true;
        return;
      }
    }
  }
  int port() const { return listener_.localPort(); }
  bool blocksConnects() const { return blocking_; }

 private:
  JServerSocket listener_;
  RawConnections raw_;
  bool blocking_ = false;
};

// Restores the process-wide connect timeout a test changed.
class ConnectTimeoutScope {
 public:
  explicit ConnectTimeoutScope(int ms) { JSocket::setConnectTimeout(ms); }
  // Sets a fixed 10000 ms, not the value found on entry, so nested scopes would not give the outer
  // one its timeout back.
  ~ConnectTimeoutScope() { JSocket::setConnectTimeout(10000); }
};

}  // namespace

TEST(JSocketTest, ConnectsOverLoopbackAndBothEndsKnowTheirPorts) {
  JServerSocket listener(loopback(), 0);
  ASSERT_GT(listener.localPort(), 0);
  JSocket client = socketTo(listener.localPort());
  EXPECT_FALSE(client.isConnected());
  // Completes before accept is called, because the kernel finishes the handshake and queues the
  // connection. One thread can therefore play both ends.
  ASSERT_TRUE(client.connect());
  EXPECT_TRUE(client.connect()) << "a connected socket stays connected";
  JSocket server;
  ASSERT_TRUE(listener.accept(server, 5000));
  EXPECT_TRUE(client.isConnected());
  EXPECT_TRUE(server.isConnected());
  EXPECT_EQ(client.remotePort(), listener.localPort());
  EXPECT_EQ(server.remotePort(), client.localPort());
}

TEST(JSocketTest, ConnectToAClosedPortAnswersFalseAndMayBeRetried) {
  JSocket socket = socketTo(closedPort());
  EXPECT_FALSE(socket.connect());
  EXPECT_FALSE(socket.connect());
  EXPECT_FALSE(socket.isConnected());
  EXPECT_FALSE(socket.isClosed());
}

TEST(JSocketTest, RetriedConnectSucceedsOnceThePeerListens) {
  const int port = closedPort();
  JSocket socket = socketTo(port);
  // The refused attempt must come first: it shows that the same JSocket object, not a fresh one,
  // can connect later.
  EXPECT_FALSE(socket.connect());
  JServerSocket again(loopback(), static_cast<unsigned short>(port));
  EXPECT_TRUE(socket.connect());
}

TEST(JSocketTest, CloseIsSafeOnEverySocketAndEndsConnecting) {
  JSocket never;
  EXPECT_FALSE(never.connect());
  never.close();
  never.close();

  JSocket unconnected = socketTo(closedPort());
  unconnected.close();
  EXPECT_TRUE(unconnected.isClosed());
  // A live listener, so that the false below can come only from the earlier close and not from a
  // refused connection.
  JServerSocket listener(loopback(), 0);
  JSocket closedFirst = socketTo(listener.localPort());
  closedFirst.close();
  EXPECT_FALSE(closedFirst.connect()) << "a closed socket never connects";

  auto pair = jtest::base::connectedPair();
  pair.client.close();
  pair.client.close();
  EXPECT_FALSE(pair.client.isConnected());
  EXPECT_TRUE(pair.client.isClosed());
}

TEST(JSocketTest, OnlyStreamSocketsAreMade) {
  EXPECT_NE(thrownMessage([] { JSocket(loopback(), 1234, 0); }), "");
  EXPECT_NE(thrownMessage([] { JSocket(loopback(), 1234, 2); }), "");
}

TEST(JSocketTest, BindingAPortInUseIsAnError) {
  JServerSocket first(loopback(), 0);
  std::string message = thrownMessage([&] { JServerSocket(loopback(), static_cast<unsigned short>(first.localPort())); });
  // The error has to name the port, so that whoever reads it knows which one is taken.
  EXPECT_NE(message.find(std::to_string(first.localPort())), std::string::npos) << message;
}

TEST(JSocketTest, ConnectThatTakesTooLongAnswersFalse) {
  FullListener full;
  if (!full.blocksConnects()) GTEST_SKIP() << "this kernel completes every loopback connect";
  ConnectTimeoutScope timeout(100);
  JSocket socket = socketTo(full.port());
  EXPECT_FALSE(socket.connect());
}

TEST(JSocketTest, CloseFromAnotherThreadEndsABlockedConnect) {
  FullListener full;
  if (!full.blocksConnects()) GTEST_SKIP() << "this kernel completes every loopback connect";
  JSocket socket = socketTo(full.port());
  std::atomic<pid_t> connectorId{0};
  // -1 means that connect has not returned; afterwards it holds 0 for false or 1 for true.
  std::atomic<int> result{-1};
  std::thread connector([&] {
    connectorId.store(jtest::base::currentThreadId());
    result.store(socket.connect());
  });
  // The default timeout is 10 s; the connect must end long before it, through close alone.
  EXPECT_TRUE(jtest::eventually([&] { return connectorId.load() != 0; }));
  // A failed check must not leave the test here: destroying a std::thread that was not joined
  // terminates the process.
  EXPECT_TRUE(jtest::base::blockedInPoll(connectorId.load())) << "the connect never started waiting";
  socket.close();
  EXPECT_TRUE(jtest::eventually([&] { return result.load() != -1; }, std::chrono::milliseconds(3000)));
  connector.join();
  EXPECT_EQ(result.load(), 0);
}

TEST(JSocketTest, CloseFromAnotherThreadEndsABlockedRead) {
  for (bool stringRead : {false, true}) {
    auto pair = jtest::base::connectedPair();
    JSocketInputStream input(pair.client);
    std::atomic<pid_t> readerId{0};
    std::atomic<bool> done{false};
    std::string message;
    std::thread reader([&] {
      readerId.store(jtest::base::currentThreadId());
      if (stringRead) {
        JString text;
        message = thrownMessage([&] { input.read(text); });
      } else {
        char byte = 0;
        // The block lies over a single local byte. As the peer sends nothing, even this smallest
        // read has to wait.
        JBlock block(1, &byte, JBlock::VIEW);
        message = thrownMessage([&] { input.read(block); });
      }
      // Set after the message is complete; the test reads the message only after join, so the
      // plain string needs no lock.
      done.store(true);
    });
    ASSERT_TRUE(jtest::eventually([&] { return readerId.load() != 0; }));
    EXPECT_TRUE(jtest::base::blockedInPoll(readerId.load()));
    pair.client.close();
    EXPECT_TRUE(jtest::eventually([&] { return done.load(); }, std::chrono::milliseconds(3000)));
    reader.join();
    EXPECT_NE(message, "") << (stringRead ? "string read" : "block read");
  }
}

TEST(JSocketTest, ReadFailsWhenThePeerCloses) {
  auto pair = jtest::base::connectedPair();
  pair.server.close();
  JSocketInputStream input(pair.client);
  // The dots only give the block a size of four bytes to ask for. The end of the stream must
  // surface as an exception, not as a read of zero bytes.
  JBlock block = JBlock::fromString("....");
  EXPECT_NE(thrownMessage([&] { input.read(block); }), "");
}

TEST(JSocketTest, TimedAcceptAnswersFalseWhenNobodyConnects) {
  JServerSocket listener(loopback(), 0);
  JSocket socket;
  // Running out of time is an ordinary answer here, unlike accepting on a closed listener, which
  // throws.
  EXPECT_FALSE(listener.accept(socket, 20));
  EXPECT_FALSE(socket.isConnected());
}

TEST(JSocketTest, CloseFromAnotherThreadEndsABlockedAccept) {
  JServerSocket listener(loopback(), 0);
  std::atomic<pid_t> acceptorId{0};
  std::atomic<bool> done{false};
  std::string message;
  std::thread acceptor([&] {
    acceptorId.store(jtest::base::currentThreadId());
    // Without a time limit, accept has no false to return, so the close has to reach this thread
    // as an exception.
    message = thrownMessage([&] { listener.accept(); });
    done.store(true);
  });
  ASSERT_TRUE(jtest::eventually([&] { return acceptorId.load() != 0; }));
  EXPECT_TRUE(jtest::base::blockedInPoll(acceptorId.load()));
  listener.close();
  EXPECT_TRUE(jtest::eventually([&] { return done.load(); }, std::chrono::milliseconds(3000)));
  acceptor.join();
  EXPECT_NE(message, "");
  EXPECT_NE(thrownMessage([&] { listener.accept(); }), "") << "a closed listener accepts nothing";
}

TEST(JSocketTest, ConnectsOverIPv6Loopback) {
  const JInetAddress v6{JString("::1")};
  std::string bindFailure;
  JServerSocket listener(loopback(), 0);
  // The IPv4 listener is only a placeholder that lets the variable outlive the lambda. If the IPv6
  // bind throws, the assignment does not happen and the test is skipped.
  bindFailure = thrownMessage([&] { listener = JServerSocket(v6, 0); });
  if (!bindFailure.empty()) GTEST_SKIP() << "no IPv6 loopback here: " << bindFailure;
  JSocket client(v6, static_cast<unsigned short>(listener.localPort()), 1);
  ASSERT_TRUE(client.connect());
  JSocket server;
  ASSERT_TRUE(listener.accept(server, 5000));
  // The explicit length 3 keeps the zero byte in the string. Without it only "v6" would be sent,
  // and the string read below would go on waiting for its end.
  JSocketOutputStream(client).write(JBlock::fromString(std::string("v6\0", 3)));
  JString text;
  JSocketInputStream(server).read(text);
  EXPECT_EQ(text.str(), "v6");
}
