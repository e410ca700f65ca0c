// The socket layer under the object library, on whichever OS this runs: waits that a wake-up
// ends, refused connects reported without waiting for the timeout, and the address helpers.
#include "platform/SocketPlatform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "JException.h"
#include "JTestSupport.h"

namespace platform = jhost::platform;

namespace {

using platform::Direction;
using platform::IoStatus;
using platform::SocketHandle;
using platform::WaitResult;

const unsigned char kLoopback4[4] = {127, 0, 0, 1};

// A socket that closes itself.
struct OwnedSocket {
  // The destructor passes this on to closeSocket even when nothing was opened. A test that closes
  // the socket early must put kNoSocket back, or the handle is closed twice.
  SocketHandle handle = platform::kNoSocket;
  OwnedSocket() = default;
  explicit OwnedSocket(SocketHandle h) : handle(h) {}
  // A copy would close the same handle a second time.
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;
  ~OwnedSocket() { platform::closeSocket(handle); }
};

struct OwnedWake {
  // Made on construction, so declare it before any thread or future that waits on it; locals are
  // destroyed in reverse order.
  platform::WakeHandle handle = platform::makeWake();
  OwnedWake() = default;
  OwnedWake(const OwnedWake&) = delete;
  OwnedWake& operator=(const OwnedWake&) = delete;
  ~OwnedWake() { platform::closeWake(handle); }
};

// A listener on 127.0.0.1 at a free port.
void listenOnLoopback(OwnedSocket& listener) {
  // Stored before the check so that the owner closes it on every way out. The ASSERT macros return
  // only from this function, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
  listener.handle = platform::openStream(4);
  ASSERT_NE(listener.handle, platform::kNoSocket) << platform::errorText(platform::lastError());
  const char* step = nullptr;
  // Port 0 lets the system pick a free port, which callers read back with localPort. On failure,
  // step names the call that went wrong for the message.
  ASSERT_TRUE(platform::bindAndListen(listener.handle, platform::socketAddress(4, kLoopback4, 0), 4, &step))
      << step << ": " << platform::errorText(platform::lastError());
}

// A connected loopback pair, both ends non-blocking.
struct Pair {
  // Kept open after the connection is made: tests wait on it as a listener with an empty queue and
  // compare its port with the client's.
  OwnedSocket listener;
  OwnedSocket client;
  OwnedSocket server;
};

// Runs both ends on one thread. That works because the connect is only started here and the system
// completes the handshake for a listening socket before anyone accepts.
void connectPair(Pair& pair) {
  listenOnLoopback(pair.listener);
  const int port = platform::localPort(pair.listener.handle);
  ASSERT_GT(port, 0);
  pair.client.handle = platform::openStream(4);
  ASSERT_NE(pair.client.handle, platform::kNoSocket);
  const auto start = platform::startConnect(pair.client.handle,
                                             platform::socketAddress(4, kLoopback4, static_cast<unsigned short>(port)));
  // On loopback the connect may finish at once or still be under way; both are fine here.
  ASSERT_NE(start, platform::ConnectStart::failed) << platform::errorText(platform::lastError());
  // A readable listener has a connection queued, so acceptOne is called only once there is
  // something to take.
  ASSERT_EQ(platform::wait(pair.listener.handle, platform::kNoWake, Direction::readable, 5000), WaitResult::ready);
  const auto accepted = platform::acceptOne(pair.listener.handle);
  ASSERT_EQ(accepted.status, platform::AcceptStatus::accepted) << platform::errorText(accepted.error);
  pair.server.handle = accepted.socket;
  // A pending connect ends by making the socket writable, whether it succeeded or not. Only
  // connectSucceeded, asked afterwards, tells which.
  if (start == platform::ConnectStart::inProgress) {
    ASSERT_EQ(platform::wait(pair.client.handle, platform::kNoWake, Direction::writable, 5000), WaitResult::ready);
  }
  ASSERT_TRUE(platform::connectSucceeded(pair.client.handle));
}

// Receives until `count` bytes came or the wait fails.
std::string receiveExactly(SocketHandle socket, std::size_t count) {
  std::string got;
  char buffer[256];
  while (got.size() < count) {
    const auto result = platform::receiveSome(socket, buffer, sizeof buffer);
    if (result.status == IoStatus::done) {
      // Appended by length, because the data may contain zero bytes.
      got.append(buffer, static_cast<std::size_t>(result.bytes));
    } else if (result.status != IoStatus::wouldBlock ||
               platform::wait(socket, platform::kNoWake, Direction::readable, 5000) != WaitResult::ready) {
      break;
    }
  }
  return got;
}

// Which socket of a connected pair a blocked wait watches.
enum class Watched { idleConnection, listenerWithoutClients };

// GoogleTest finds this by argument-dependent lookup, so it must stay in the enum's namespace.
void PrintTo(Watched w, std::ostream* os) { *os << (w == Watched::idleConnection ? "idle connection" : "listener without clients"); }

class WakeEndsWaitTest : public ::testing::TestWithParam<Watched> {};

TEST_P(WakeEndsWaitTest, AWaitWithoutLimitEndsWhenTheWakeUpIsSignalled) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair(pair));
  const SocketHandle watched = GetParam() == Watched::idleConnection ? pair.client.handle : pair.listener.handle;
  // Declared before the future. The destructor of a future from std::async blocks until its task
  // ends, so the wake-up and the sockets outlive the wait that uses them.
  OwnedWake wake;
  // Taken before the thread starts, so that a higher count shows the new wait has begun.
  // Signalling earlier would only test a wait that finds the signal already set.
  const int before = platform::threadsWaiting();
  auto waiter = std::async(std::launch::async, [&] {
    // With -1 there is no time limit, and since the socket stays quiet only the signal can end
    // this wait.
    return platform::wait(watched, wake.handle, Direction::readable, -1);
  });
  ASSERT_TRUE(jtest::eventually([&] { return platform::threadsWaiting() > before; }));
  platform::signalWake(wake.handle);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), WaitResult::woken);
}

INSTANTIATE_TEST_SUITE_P(Sockets, WakeEndsWaitTest,
                         ::testing::Values(Watched::idleConnection, Watched::listenerWithoutClients));

TEST(SocketPlatformTest, ASignalledWakeUpWinsOverWaitingDataAndStaysSignalled) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair(pair));
  const auto sent = platform::sendSome(pair.server.handle, "x", 1);
  ASSERT_EQ(sent.status, IoStatus::done);
  // Makes sure the byte has arrived. Otherwise the rounds below could see woken merely because
  // there was no data yet.
  ASSERT_EQ(platform::wait(pair.client.handle, platform::kNoWake, Direction::readable, 5000), WaitResult::ready);
  OwnedWake wake;
  platform::signalWake(wake.handle);
  // Repeated to show that a wait does not use the signal up: the second and third rounds must find
  // it still set.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(platform::wait(pair.client.handle, wake.handle, Direction::readable, 5000), WaitResult::woken);
  }
}

TEST(SocketPlatformTest, AWaitWithALimitTimesOutOnAnIdleConnection) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair(pair));
  OwnedWake wake;
  // The wake-up is passed in but never signalled, so its mere presence must not end the wait.
  EXPECT_EQ(platform::wait(pair.client.handle, wake.handle, Direction::readable, 30), WaitResult::timedOut);
  char byte = 0;
  // wouldBlock, and not endOfStream, shows that the connection is still open after the timeout.
  EXPECT_EQ(platform::receiveSome(pair.client.handle, &byte, 1).status, IoStatus::wouldBlock);
}

TEST(SocketPlatformTest, BytesGoBothWaysAndAShutdownReadsAsTheEndOfTheStream) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair(pair));
  platform::setNoDelay(pair.client.handle);
  // The length is given because the text has a zero byte in the middle; without it the string
  // would stop after "one".
  const std::string message("one\0two", 7);
  ASSERT_EQ(platform::sendSome(pair.client.handle, message.data(), 7).bytes, 7);
  EXPECT_EQ(receiveExactly(pair.server.handle, 7), message);
  ASSERT_EQ(platform::sendSome(pair.server.handle, "back", 4).bytes, 4);
  EXPECT_EQ(receiveExactly(pair.client.handle, 4), "back");

  platform::shutdownBoth(pair.server.handle);
  // The end of the stream also counts as readable. The read that follows tells it apart from data.
  ASSERT_EQ(platform::wait(pair.client.handle, platform::kNoWake, Direction::readable, 5000), WaitResult::ready);
  char byte = 0;
  EXPECT_EQ(platform::receiveSome(pair.client.handle, &byte, 1).status, IoStatus::endOfStream);
}

TEST(SocketPlatformTest, BothEndsAgreeOnTheirPorts) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair(pair));
  // An accepted socket keeps the listener's port, so the client sees that port as its peer. The
  // client's own port is one the system chose when it connected.
  EXPECT_EQ(platform::remotePort(pair.client.handle), platform::localPort(pair.listener.handle));
  EXPECT_EQ(platform::remotePort(pair.server.handle), platform::localPort(pair.client.handle));
  EXPECT_NE(platform::localPort(pair.client.handle), 0);
}

TEST(SocketPlatformTest, WritingToAPeerThatHasGoneFailsInsteadOfEndingTheProcess) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair(pair));
  platform::closeSocket(pair.server.handle);
  // The handle is closed already; without this the destructor would close it again, by which time
  // the number could belong to another socket.
  pair.server.handle = platform::kNoSocket;
  // The first writes may still be taken; once the peer's reset has come back they fail.
  IoStatus status = IoStatus::done;
  // Sends until one fails. On POSIX systems such a write raises SIGPIPE by default, which ends the
  // process, so getting a failed status back is itself part of the check.
  EXPECT_TRUE(jtest::eventually([&] {
    status = platform::sendSome(pair.client.handle, "data", 4).status;
    return status == IoStatus::failed;
  }));
}

TEST(SocketPlatformTest, ARefusedConnectIsReportedLongBeforeTheWaitLimit) {
  // A port that was just free again has no listener.
  int port = 0;
  {
    OwnedSocket listener;
    ASSERT_NO_FATAL_FAILURE(listenOnLoopback(listener));
    port = platform::localPort(listener.handle);
  }
  OwnedSocket client(platform::openStream(4));
  ASSERT_NE(client.handle, platform::kNoSocket);
  const auto start =
      platform::startConnect(client.handle, platform::socketAddress(4, kLoopback4, static_cast<unsigned short>(port)));
  ASSERT_NE(start, platform::ConnectStart::connected);
  // An immediate failure is already the refusal this test expects, so only a pending connect needs
  // the wait. Ready then means no more than that the attempt has ended.
  if (start == platform::ConnectStart::inProgress) {
    // The limit is far beyond a refusal on loopback: timing out here means the refusal was lost.
    ASSERT_EQ(platform::wait(client.handle, platform::kNoWake, Direction::writable, 30000), WaitResult::ready);
    EXPECT_FALSE(platform::connectSucceeded(client.handle));
  }
}

TEST(SocketPlatformTest, ASecondListenerOnAPortInUseFailsToBindWithAReason) {
  OwnedSocket first;
  ASSERT_NO_FATAL_FAILURE(listenOnLoopback(first));
  const int port = platform::localPort(first.handle);
  OwnedSocket second(platform::openStream(4));
  // Starts as null so that the check below proves bindAndListen filled it in. The text must be
  // "bind", since the port conflict shows there and not at listen.
  const char* step = nullptr;
  EXPECT_FALSE(platform::bindAndListen(
      second.handle, platform::socketAddress(4, kLoopback4, static_cast<unsigned short>(port)), 4, &step));
  ASSERT_NE(step, nullptr);
  EXPECT_STREQ(step, "bind");
  EXPECT_FALSE(platform::errorText(platform::lastError()).empty());
}

struct NumericCase {
  const char* text;
  int family;  // 0: not a numeric address
  // Holds 4 or 16 bytes to match family, and stays empty for family 0, where the test returns
  // before using it or canonical.
  std::vector<unsigned char> bytes;
  const char* canonical;  // the text formatted back
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const NumericCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class NumericAddressTest : public ::testing::TestWithParam<NumericCase> {};

TEST_P(NumericAddressTest, ParsesAndFormatsBack) {
  const NumericCase& c = GetParam();
  // Room for either family. Only as many bytes as the case lists are compared, so for IPv4 the
  // last 12 are ignored.
  unsigned char bytes[16] = {};
  ASSERT_EQ(platform::parseNumericAddress(c.text, bytes), c.family);
  if (c.family == 0) return;
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + c.bytes.size()), c.bytes);
  EXPECT_EQ(platform::numericAddressText(c.family, bytes), c.canonical);
}

// The long fe80 text must come back in its shortened form. The rejected texts each fail
// differently: 256 does not fit in a byte, "1.2.3" has only three parts, "localhost" is a name,
// and the last is empty.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumericAddressTest,
    ::testing::Values(NumericCase{"127.0.0.1", 4, {127, 0, 0, 1}, "127.0.0.1"},
                      NumericCase{"255.255.255.255", 4, {255, 255, 255, 255}, "255.255.255.255"},
                      NumericCase{"::1", 6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
                      NumericCase{"fe80:0:0:0:0:0:0:1", 6, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                                  "fe80::1"},
                      NumericCase{"256.0.0.1", 0, {}, ""}, NumericCase{"1.2.3", 0, {}, ""},
                      NumericCase{"localhost", 0, {}, ""}, NumericCase{"", 0, {}, ""}));

TEST(SocketPlatformTest, SocketAddressesKeepTheirPortAndReadAsText) {
  const unsigned char v6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const auto a = platform::socketAddress(4, kLoopback4, 80);
  // 4700 is 0x125C, two different bytes, so a port swapped in one direction only would read back
  // as 0x5C12, which is 23570.
  const auto b = platform::socketAddress(6, v6, 4700);
  EXPECT_EQ(platform::portOf(a), 80);
  EXPECT_EQ(platform::addressText(a), "127.0.0.1:80");
  EXPECT_EQ(platform::portOf(b), 4700);
  EXPECT_EQ(platform::addressText(b), "[::1]:4700");
  // A default address has length 0, and portOf answers before it looks at the family.
  EXPECT_EQ(platform::portOf(platform::SocketAddress{}), 0);
}

TEST(SocketPlatformTest, ResolvesLocalhostAndExplainsANameThatDoesNotExist) {
  const auto local = platform::resolve("localhost");
  ASSERT_NE(local.family, 0) << local.error;
  // The system may give either family for localhost; the leading 127 applies to IPv4 only.
  if (local.family == 4) {
    EXPECT_EQ(local.bytes[0], 127);
  }

  // .invalid is reserved never to resolve.
  const auto missing = platform::resolve("no-such-host.invalid");
  EXPECT_EQ(missing.family, 0);
  EXPECT_FALSE(missing.error.empty());
}

}  // namespace

// A wait on a socket with a readable mark ends once that many bytes are there, or at the end of
// the stream, never for fewer; a read that does not wait still takes what there is.
TEST(SocketPlatformTest, AReadableMarkHoldsAWaitUntilThatManyBytesHaveCome) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair(pair));
  // Sends small writes at once instead of holding them back until earlier data is acknowledged,
  // which could upset the short waits below.
  platform::setNoDelay(pair.server.handle);
  if (!platform::setReadableAt(pair.client.handle, 3)) GTEST_SKIP() << "this system keeps no readable mark";
  ASSERT_EQ(platform::sendSome(pair.server.handle, "ab", 2).bytes, 2);
  EXPECT_EQ(platform::wait(pair.client.handle, platform::kNoWake, Direction::readable, 30), WaitResult::timedOut)
      << "two bytes are below the mark";
  char buffer[8];
  // Takes the two bytes although the wait timed out, which also empties the buffer: the next wait
  // has to count from zero.
  const auto early = platform::receiveSome(pair.client.handle, buffer, sizeof buffer);
  ASSERT_EQ(early.status, IoStatus::done) << "the two bytes had come";
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(early.bytes)), "ab");

  // Two sends of 2 and 1 bytes reach the mark of 3 together, so the mark counts unread bytes and
  // not single sends.
  ASSERT_EQ(platform::sendSome(pair.server.handle, "cd", 2).bytes, 2);
  ASSERT_EQ(platform::sendSome(pair.server.handle, "e", 1).bytes, 1);
  EXPECT_EQ(platform::wait(pair.client.handle, platform::kNoWake, Direction::readable, 5000), WaitResult::ready);
  EXPECT_EQ(receiveExactly(pair.client.handle, 3), "cde");

  // Lowered again, one byte ends a wait; and the end of the stream ends one below the mark.
  ASSERT_TRUE(platform::setReadableAt(pair.client.handle, 1));
  ASSERT_EQ(platform::sendSome(pair.server.handle, "f", 1).bytes, 1);
  EXPECT_EQ(platform::wait(pair.client.handle, platform::kNoWake, Direction::readable, 5000), WaitResult::ready);
  EXPECT_EQ(receiveExactly(pair.client.handle, 1), "f");
  ASSERT_TRUE(platform::setReadableAt(pair.client.handle, 3));
  ASSERT_EQ(platform::sendSome(pair.server.handle, "g", 1).bytes, 1);
  // One byte is below the mark of 3, so only the shutdown can end the next wait. The byte sent
  // before it must still be readable.
  platform::shutdownBoth(pair.server.handle);
  EXPECT_EQ(platform::wait(pair.client.handle, platform::kNoWake, Direction::readable, 5000), WaitResult::ready);
  EXPECT_EQ(receiveExactly(pair.client.handle, 1), "g");
}
