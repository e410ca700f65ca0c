// The jnetpeer program itself: options, exit status, and one conversation over loopback. The
// program runs as a child with --for as a bound, so it ends by itself whatever happens, and is
// killed if it outlives the test's deadline.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "JChildProcess.h"
#include "JNetPeerWire.h"
#include "JTemporaryFolder.h"
#include "JTestSupport.h"
#include "RawClient.h"

using namespace std::string_literals;
using namespace std::chrono_literals;

namespace {

using Arguments = std::vector<std::string>;

// Bounds a complete run, the wait for the port and the wait for a child's exit separately, so one
// test can take longer than this in total.
constexpr auto kDeadline = 20000ms;

// GoogleTest builds a new fixture for each test, so files_ and the names inside it are not shared
// between tests. Tests of failing options use run(), which waits for the end; conversations use
// start() and then waitForPort(), because the port is known only from the child's error output.
class JNetPeerProgram : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return files_.path(name); }

  // Runs jnetpeer with `arguments` to completion.
  static jtest::ProgramResult run(const Arguments& arguments) {
    return jtest::runProgram(JNETPEER_BINARY, arguments, kDeadline);
  }
  static std::unique_ptr<jtest::ChildProcess> start(const Arguments& arguments) {
    return std::make_unique<jtest::ChildProcess>(JNETPEER_BINARY, arguments);
  }
  std::string read(const char* name) const {
    // Binary mode keeps line endings as written. A file that cannot be opened yields an empty
    // string, which then fails the caller's search.
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The port from the "listening on" line, once it is there; 0 when it does not come.
  static int waitForPort(const jtest::ChildProcess& peer) {
    int port = 0;
    jtest::eventually([&] {
      std::smatch match;
      // The match refers to characters of the searched string, so this copy has to live until the
      // port has been taken from it.
      const std::string err = peer.err();
      if (!std::regex_search(err, match, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"))) {
        return false;
      }
      port = std::stoi(match[1]);
      return true;
    }, kDeadline);
    return port;
  }

  jtest::TemporaryFolder files_{"jnetpeer-test"};
};

}  // namespace

// The last two cases pass option parsing and fail in the run itself. The bind address comes from a
// range reserved for documentation, so a test machine should not own it.
TEST_F(JNetPeerProgram, RejectsBadOptionsAndAnAddressItCannotBind) {
  struct Case {
    Arguments arguments;
    const char* says;
  };
  const Case cases[] = {
      {{"--channels", "256"}, "--channels"},
      {{"--window", "0"}, "--window"},
      {{"--send-channel", "0"}, "--send-channel"},
      {{"--no-such-option"}, "no-such-option"},
      {{"--port", "0", "--bind", "203.0.113.7"}, "cannot listen on 203.0.113.7"},
      {{"--port", "0", "--send", "/no/such/file"}, "cannot read /no/such/file"},
  };
  for (const Case& c : cases) {
    const jtest::ProgramResult result = run(c.arguments);
    EXPECT_GT(result.exitCode, 0) << c.arguments[0];
    // Both streams are searched, so a case does not depend on which one carries the complaint.
    EXPECT_NE((result.err + result.out).find(c.says), std::string::npos) << c.arguments[0] << ": " << result.err;
  }
}

TEST_F(JNetPeerProgram, EchoesShowsAndRecordsThenEndsAfterItsCount) {
  // Port 0 lets the system choose a free port, so parallel runs do not collide. The count of 2
  // ends the run after the two messages below.
  const auto peer = start({"--port", "0", "--channels", "3", "--echo", "--count", "2", "--for", "20", "--record",
                           path("record.jsonl")});
  const int port = waitForPort(*peer);
  ASSERT_GT(port, 0) << peer->err();
  RawClient client(port);
  ASSERT_TRUE(client.connected());
  // One message at a time: an acknowledgement may overtake an earlier echo.
  ASSERT_TRUE(client.write(jnetpeer::encodeDataMessage(1, 1, "ABC")));
  // The channel count, the acknowledgement and the echo make 1 + 2 + 6 = 9 bytes. The s suffix
  // keeps the zero in the acknowledgement, where a plain literal would end.
  std::string expected = "\x03"s + "\x01\x00"s + jnetpeer::encodeText(1, "ABC");
  ASSERT_TRUE(client.waitForBytes(expected.size()));
  ASSERT_TRUE(client.write(jnetpeer::encodeDataMessage(2, 2, "\x00\x01"s)));
  // The payload starts with a zero byte, so it cannot be echoed as text and comes back typed. This
  // adds 2 + 7 bytes, 18 in total.
  expected += "\x02\x00"s + jnetpeer::encodeTyped(2, 0x02, "\x00\x01"s);
  ASSERT_TRUE(client.waitForBytes(expected.size()));
  EXPECT_EQ(hex(client.received().substr(0, expected.size())), hex(expected));
  EXPECT_TRUE(client.waitForClose());
  // Waiting for the exit comes before the output and the record are examined, so both are complete
  // by then.
  EXPECT_EQ(peer->wait(kDeadline), 0);
  EXPECT_EQ(peer->out(),
            "client 1 channel 1 seq 1 size 3 text ABC\n"
            "client 1 channel 2 seq 2 size 2 hex 00 01\n");
  const std::string record = read("record.jsonl");
  // Searches for a middle piece because the time at the front of the record varies. It also fixes
  // the order of the keys.
  EXPECT_NE(record.find("\"client\":1,\"channel\":2,\"seq\":2,\"size\":2,\"hex\":\"0001\""),
            std::string::npos)
      << record;
  EXPECT_NE(peer->err().find("2 messages received from 1 client"), std::string::npos) << peer->err();
}

TEST_F(JNetPeerProgram, SendsAFileToTheFirstClient) {
  {
    // The inner scope closes the file, and so flushes it, before the child opens it.
    std::ofstream file(path("input"), std::ios::binary);
    file << "first\nsecond\n";
  }
  const auto peer = start({"--port", "0", "--send", path("input"), "--send-channel", "4", "--for", "20", "--count", "1"});
  const int port = waitForPort(*peer);
  ASSERT_GT(port, 0) << peer->err();
  RawClient client(port);
  ASSERT_TRUE(client.connected());
  // The first byte is the channel count without a --channels option; the 4 passed to encodeText is
  // the channel chosen by --send-channel. The line feeds of the input separate blocks and are not
  // sent.
  const std::string expected =
      "\x04"s + jnetpeer::encodeText(4, "first") + jnetpeer::encodeText(4, "second");
  ASSERT_TRUE(client.waitForBytes(expected.size()));
  // Compares everything received, so a surplus block that has already arrived fails the test too.
  EXPECT_EQ(hex(client.received()), hex(expected));
  // A message ends the run (--count 1).
  ASSERT_TRUE(client.write(jnetpeer::encodeDataMessage(1, 1, "done")));
  EXPECT_TRUE(client.waitForClose());
  EXPECT_EQ(peer->wait(kDeadline), 0);
}

TEST_F(JNetPeerProgram, EndsCleanlyOnSigintAndSigterm) {
#ifdef _WIN32
  // A Windows console program can be sent Ctrl-Break alone, which the C runtime's signal()
  // hears as SIGBREAK; jnetpeer stops on SIGINT and SIGTERM.
  GTEST_SKIP() << "no other process can send SIGINT or SIGTERM to a program on Windows";
#endif
  struct Stop {
    const char* signal;
    // A pointer to member lets one loop body send either signal.
    bool (jtest::ChildProcess::*send)();
  };
  for (const Stop& stop : {Stop{"SIGINT", &jtest::ChildProcess::interrupt}, Stop{"SIGTERM", &jtest::ChildProcess::requestStop}}) {
    const auto peer = start({"--port", "0", "--for", "20"});
    const int port = waitForPort(*peer);
    ASSERT_GT(port, 0) << peer->err();
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    // The channel count byte shows that the peer has accepted the connection. Without this wait
    // the signal could come first and the summary might count no client.
    ASSERT_TRUE(client.waitForBytes(1));
    ASSERT_TRUE(((*peer).*stop.send)()) << stop.signal;
    EXPECT_TRUE(client.waitForClose()) << stop.signal;
    // Status 0 means the program handled the signal and returned normally; a default signal death
    // would not give it.
    EXPECT_EQ(peer->wait(kDeadline), 0) << stop.signal;
    // The summary is printed after the peer has stopped, so finding it shows that the shutdown ran
    // to its end.
    EXPECT_NE(peer->err().find("0 messages received from 1 client"), std::string::npos) << stop.signal << ": " << peer->err();
  }
}
