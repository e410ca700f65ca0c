// The jnetpeer program itself: options, exit status, and one conversation over loopback. The
// program runs in the background with --for as a bound, so it ends by itself whatever happens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "JNetPeerWire.h"
#include "JTestSupport.h"
#include "RawClient.h"

using namespace std::string_literals;
using namespace std::chrono_literals;

namespace {

class JNetPeerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("jnetpeer-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  // Runs jnetpeer with `arguments` to completion; answers its exit status.
  int run(const std::string& arguments) const {
    const std::string command = std::string(JNETPEER_BINARY) + " " + arguments + " >" +
                                path("out") + " 2>" + path("err") + "; echo $? >" +
                                path("status");
    if (std::system(command.c_str()) != 0) return -1;
    return std::stoi(read("status"));
  }
  // Starts jnetpeer in the background; it writes its status lines to "err", its process id to
  // "pid" and, when it has ended, its exit status to "status".
  void start(const std::string& arguments) const {
    const std::string command = "(" + std::string(JNETPEER_BINARY) + " " + arguments + " >" +
                                path("out") + " 2>" + path("err") + " & echo $! >" + path("pid") +
                                "; wait $!; echo $? >" + path("status") + ") &";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  bool waitForStatus() const {
    return jtest::eventually([&] { return !read("status").empty(); }, 20000ms);
  }
  std::string read(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The port from the "listening on" line, once it is there.
  int waitForPort() const {
    int port = 0;
    jtest::eventually([&] {
      std::smatch match;
      const std::string err = read("err");
      if (!std::regex_search(err, match, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"))) {
        return false;
      }
      port = std::stoi(match[1]);
      return true;
    });
    return port;
  }

  std::filesystem::path dir_;
};

}  // namespace

TEST_F(JNetPeerProgram, RejectsBadOptionsAndAnAddressItCannotBind) {
  struct Case {
    const char* arguments;
    const char* says;
  };
  const Case cases[] = {
      {"--channels 256", "--channels"},
      {"--window 0", "--window"},
      {"--send-channel 0", "--send-channel"},
      {"--no-such-option", "no-such-option"},
      {"--port 0 --bind 203.0.113.7", "cannot listen on 203.0.113.7"},
      {"--port 0 --send /no/such/file", "cannot read /no/such/file"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(run(c.arguments), 0) << c.arguments;
    EXPECT_NE((read("err") + read("out")).find(c.says), std::string::npos)
        << c.arguments << ": " << read("err");
  }
}

TEST_F(JNetPeerProgram, EchoesShowsAndRecordsThenEndsAfterItsCount) {
  start("--port 0 --channels 3 --echo --count 2 --for 20 --record " + path("record.jsonl"));
  const int port = waitForPort();
  ASSERT_GT(port, 0) << read("err");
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
  ASSERT_TRUE(waitForStatus());
  EXPECT_EQ(read("status"), "0\n");
  EXPECT_EQ(read("out"),
            "client 1 channel 1 seq 1 size 3 text ABC\n"
            "client 1 channel 2 seq 2 size 2 hex 00 01\n");
  const std::string record = read("record.jsonl");
  EXPECT_NE(record.find("\"client\":1,\"channel\":2,\"seq\":2,\"size\":2,\"hex\":\"0001\""),
            std::string::npos)
      << record;
  EXPECT_NE(read("err").find("2 messages received from 1 client"), std::string::npos)
      << read("err");
}

TEST_F(JNetPeerProgram, SendsAFileToTheFirstClient) {
  {
    std::ofstream file(path("input"), std::ios::binary);
    file << "first\nsecond\n";
  }
  start("--port 0 --send " + path("input") + " --send-channel 4 --for 20 --count 1");
  const int port = waitForPort();
  ASSERT_GT(port, 0) << read("err");
  RawClient client(port);
  ASSERT_TRUE(client.connected());
  const std::string expected =
      "\x04"s + jnetpeer::encodeText(4, "first") + jnetpeer::encodeText(4, "second");
  ASSERT_TRUE(client.waitForBytes(expected.size()));
  EXPECT_EQ(hex(client.received()), hex(expected));
  // A message ends the run (--count 1).
  ASSERT_TRUE(client.write(jnetpeer::encodeDataMessage(1, 1, "done")));
  EXPECT_TRUE(client.waitForClose());
  ASSERT_TRUE(waitForStatus());
  EXPECT_EQ(read("status"), "0\n");
}

TEST_F(JNetPeerProgram, EndsCleanlyOnSigintAndSigterm) {
  for (const char* signal : {"INT", "TERM"}) {
    for (const char* file : {"status", "err", "pid"}) std::filesystem::remove(path(file));
    start("--port 0 --for 20");
    const int port = waitForPort();
    ASSERT_GT(port, 0) << read("err");
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.waitForBytes(1));
    ASSERT_TRUE(jtest::eventually([&] { return !read("pid").empty(); }));
    const std::string kill = "kill -" + std::string(signal) + " $(cat " + path("pid") + ")";
    ASSERT_EQ(std::system(kill.c_str()), 0);
    EXPECT_TRUE(client.waitForClose()) << signal;
    ASSERT_TRUE(waitForStatus()) << signal;
    EXPECT_EQ(read("status"), "0\n") << signal;
    EXPECT_NE(read("err").find("0 messages received from 1 client"), std::string::npos)
        << read("err");
  }
}
