// The jnetpeer program itself: options, exit status, and one conversation over loopback. The
// program runs as a child with --for as a bound, so it ends by itself whatever happens, and is
// killed if it outlives the test's deadline.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "NetPeerWire.h"
#include "TemporaryFolder.h"
#include "JTestSupport.h"
#include "RawClient.h"

using namespace std::string_literals;
using namespace std::chrono_literals;

namespace {

using Arguments = std::vector<std::string>;

constexpr auto kDeadline = 20000ms;

class NetPeerProgram : public ::testing::Test {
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

// Usage errors exit with 2 and say what to give instead; a run that cannot start exits with 1.
TEST_F(NetPeerProgram, RejectsBadOptionsAndAnAddressItCannotBind) {
  struct Case {
    Arguments arguments;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"--channels", "256"}, 2, "--channels: 256 is out of range; give a whole number from 0 to 255"},
      {{"--window", "0"}, 2, "--window: 0 is out of range; give a whole number from 1 to 100000"},
      {{"--send-channel", "0"}, 2, "--send-channel"},
      {{"--port", "abc"}, 2, "--port: 'abc' is not a whole number; give one from 0 to 65535"},
      {{"--count", "99999999999999999999999"}, 2, "--count: 99999999999999999999999 is far too large"},
      {{"--for", "abc"}, 2, "--for: 'abc' is not a number of seconds; give one above 0"},
      {{"--for", "-1"}, 2, "--for: -1 is not above 0"},
      {{"--no-such-option"}, 2, "no-such-option"},
      {{"--port", "0", "--bind", "203.0.113.7"}, 1, "cannot listen on 203.0.113.7"},
      {{"--port", "0", "--send", "/no/such/file"}, 1, "cannot read /no/such/file"},
  };
  for (const Case& c : cases) {
    const jtest::ProgramResult result = run(c.arguments);
    EXPECT_EQ(result.exitCode, c.status) << c.arguments[0] << ": " << result.err;
    EXPECT_NE((result.err + result.out).find(c.says), std::string::npos) << c.arguments[0] << ": " << result.err;
  }
}

TEST_F(NetPeerProgram, HelpStatesTheExitStatusesAndVersionNamesTheProgram) {
  const jtest::ProgramResult help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Exit status: 0"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("2 for a usage error"), std::string::npos) << help.out;
  const jtest::ProgramResult version = run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(std::regex_search(version.out, std::regex("^jnetpeer [0-9]+\\.[0-9]+"))) << version.out;
}

TEST_F(NetPeerProgram, EchoesShowsAndRecordsThenEndsAfterItsCount) {
  const auto peer = start({"--port", "0", "--channels", "3", "--echo", "--count", "2", "--for", "20", "--record",
                           path("record.jsonl")});
  const int port = waitForPort(*peer);
  ASSERT_GT(port, 0) << peer->err();
  RawClient client(port);
  ASSERT_TRUE(client.connected());
  // One message at a time: an acknowledgement may overtake an earlier echo.
  ASSERT_TRUE(client.write(jnetpeer::encodeDataMessage(1, 1, "ABC")));
  std::string expected = "\x03"s + "\x01\x00"s + jnetpeer::encodeText(1, "ABC");
  ASSERT_TRUE(client.waitForBytes(expected.size()));
  ASSERT_TRUE(client.write(jnetpeer::encodeDataMessage(2, 2, "\x00\x01"s)));
  expected += "\x02\x00"s + jnetpeer::encodeTyped(2, 0x02, "\x00\x01"s);
  ASSERT_TRUE(client.waitForBytes(expected.size()));
  EXPECT_EQ(hex(client.received().substr(0, expected.size())), hex(expected));
  EXPECT_TRUE(client.waitForClose());
  EXPECT_EQ(peer->wait(kDeadline), 0);
  EXPECT_EQ(peer->out(),
            "client 1 channel 1 seq 1 size 3 text ABC\n"
            "client 1 channel 2 seq 2 size 2 hex 00 01\n");
  const std::string record = read("record.jsonl");
  EXPECT_NE(record.find("\"client\":1,\"channel\":2,\"seq\":2,\"size\":2,\"hex\":\"0001\""),
            std::string::npos)
      << record;
  EXPECT_NE(peer->err().find("2 messages received from 1 client"), std::string::npos) << peer->err();
}

// Every client gets the whole file when it connects, a client that comes later included.
TEST_F(NetPeerProgram, SendsTheFileToEveryClientAsItConnects) {
  {
    std::ofstream file(path("input"), std::ios::binary);
    file << "first\nsecond\n";
  }
  const auto peer = start({"--port", "0", "--send", path("input"), "--send-channel", "4", "--for", "20", "--count", "1"});
  const int port = waitForPort(*peer);
  ASSERT_GT(port, 0) << peer->err();
  const std::string expected =
      "\x04"s + jnetpeer::encodeText(4, "first") + jnetpeer::encodeText(4, "second");
  RawClient early(port);
  ASSERT_TRUE(early.connected());
  ASSERT_TRUE(early.waitForBytes(expected.size()));
  EXPECT_EQ(hex(early.received()), hex(expected));
  RawClient late(port);
  ASSERT_TRUE(late.connected());
  ASSERT_TRUE(late.waitForBytes(expected.size()));
  EXPECT_EQ(hex(late.received()), hex(expected));
  // A message ends the run (--count 1).
  ASSERT_TRUE(late.write(jnetpeer::encodeDataMessage(1, 1, "done")));
  EXPECT_TRUE(late.waitForClose());
  EXPECT_EQ(peer->wait(kDeadline), 0);
}

TEST_F(NetPeerProgram, EndsCleanlyOnSigintAndSigterm) {
#ifdef _WIN32
  // A Windows console program can be sent Ctrl-Break alone, which the C runtime's signal()
  // hears as SIGBREAK; jnetpeer stops on SIGINT and SIGTERM.
  GTEST_SKIP() << "no other process can send SIGINT or SIGTERM to a program on Windows";
#endif
  struct Stop {
    const char* signal;
    bool (jtest::ChildProcess::*send)();
  };
  for (const Stop& stop : {Stop{"SIGINT", &jtest::ChildProcess::interrupt}, Stop{"SIGTERM", &jtest::ChildProcess::requestStop}}) {
    const auto peer = start({"--port", "0", "--for", "20"});
    const int port = waitForPort(*peer);
    ASSERT_GT(port, 0) << peer->err();
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.waitForBytes(1));
    ASSERT_TRUE(((*peer).*stop.send)()) << stop.signal;
    EXPECT_TRUE(client.waitForClose()) << stop.signal;
    EXPECT_EQ(peer->wait(kDeadline), 0) << stop.signal;
    EXPECT_NE(peer->err().find("0 messages received from 1 client"), std::string::npos) << stop.signal << ": " << peer->err();
  }
}
