#include "JSocketInputStream.h"
#include "JSocketOutputStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BaseTestSupport.h"
#include "JTestSupport.h"

using jtest::base::thrownMessage;

namespace {

class SocketStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_ = jtest::base::connectedPair();
    input_ = JSocketInputStream(pair_.client);
    peerOutput_ = JSocketOutputStream(pair_.server);
  }
  void TearDown() override { JSocketOutputStream::setWriteTimeout(2000); }

  void peerSends(const std::string& bytes) { peerOutput_.write(JBlock::fromString(bytes)); }

  // Reads blocks until `count` bytes have come.
  std::string readBytes(int count) {
    std::string got;
    while (static_cast<int>(got.size()) < count) {
      JBlock block;
      block.setSize(count - static_cast<int>(got.size()));
      input_.read(block);
      got += block.str();
    }
    return got;
  }

  jtest::base::SocketPair pair_;
  JSocketInputStream input_;
  JSocketOutputStream peerOutput_;
};

}  // namespace

TEST_F(SocketStreamTest, StringReadTakesTheBytesUpToTheZeroByte) {
  peerSends(std::string("first\0\0third\0", 13));
  JString text;
  EXPECT_EQ(input_.read(text), 5);
  EXPECT_EQ(text.str(), "first");
  EXPECT_EQ(input_.read(text), 0) << "a zero byte alone is the empty string";
  EXPECT_EQ(text.length(), 0);
  EXPECT_EQ(input_.read(text), 5);
  EXPECT_EQ(text.str(), "third");
}

// The bytes come one write at a time, each once the reader waits on the socket, so the zero byte
// and the bytes before it arrive in separate pieces.
// hasString answers from what the stream has received already and never reads the socket: the
// bytes of a later write count only once a read has taken them in.
TEST_F(SocketStreamTest, HasStringTellsWhetherAStringIsWaitingInWhatCameAlready) {
  JString text;
  EXPECT_FALSE(input_.hasString()) << "nothing received yet";
  peerSends(std::string("one\0\0thr", 8));
  EXPECT_EQ(input_.read(text), 3);
  EXPECT_TRUE(input_.hasString()) << "the empty string after it came in the same piece";
  EXPECT_EQ(input_.read(text), 0);
  EXPECT_FALSE(input_.hasString()) << "\"thr\" has no zero yet";
  peerSends(std::string("ee\0", 3));
  EXPECT_FALSE(input_.hasString()) << "the rest is still in the socket";
  EXPECT_EQ(input_.read(text), 5);
  EXPECT_EQ(text.str(), "three");
  EXPECT_FALSE(input_.hasString());
}

TEST_F(SocketStreamTest, StringReadAssemblesBytesThatArriveOneByOne) {
  const std::string stream("ab\0\x01\0", 5);
  std::atomic<pid_t> readerId{0};
  std::string first, second;
  std::thread reader([&] {
    readerId.store(jtest::base::currentThreadId());
    JString text;
    input_.read(text);
    first = text.str();
    input_.read(text);
    second = text.str();
  });
  ASSERT_TRUE(jtest::eventually([&] { return readerId.load() != 0; }));
  for (char byte : stream) {
    ASSERT_TRUE(jtest::base::blockedInPoll(readerId.load()));
    peerSends(std::string(1, byte));
  }
  reader.join();
  EXPECT_EQ(first, "ab");
  EXPECT_EQ(second, "\x01");
}

TEST_F(SocketStreamTest, StringOfTheLongestLengthIsRead) {
  const std::string longest(JSocketInputStream::MAX_STRING, 'x');
  std::thread writer([&] { peerSends(longest + std::string("\0tail\0", 6)); });
  JString text;
  EXPECT_EQ(input_.read(text), JSocketInputStream::MAX_STRING);
  EXPECT_EQ(text.str(), longest);
  EXPECT_EQ(input_.read(text), 4);
  EXPECT_EQ(text.str(), "tail");
  writer.join();
}

TEST_F(SocketStreamTest, StringLongerThanTheLongestFailsTheRead) {
  std::thread writer([&] {
    peerSends(std::string(JSocketInputStream::MAX_STRING + 1, 'y') + std::string("\0next\0", 6));
  });
  JString text("before");
  std::string message = thrownMessage([&] { input_.read(text); });
  EXPECT_NE(message.find("65535"), std::string::npos) << message;
  EXPECT_EQ(text.str(), "before") << "a failed read leaves the string alone";
  EXPECT_NE(thrownMessage([&] { input_.read(text); }), "") << "the framing is lost; the stream stays failed";
  writer.join();
}

// The overlong string starts among bytes left over from the string before it, so the zero byte
// that ends it comes in the same piece as the byte that makes it too long.
TEST_F(SocketStreamTest, StringTooLongFailsAlsoWhenItsZeroByteArrivesWithIt) {
  std::thread writer([&] { peerSends(std::string("a\0", 2) + std::string(JSocketInputStream::MAX_STRING + 60, 'y') + '\0'); });
  JString text;
  EXPECT_EQ(input_.read(text), 1);
  EXPECT_NE(thrownMessage([&] { input_.read(text); }), "");
  EXPECT_EQ(text.str(), "a");
  writer.join();
}

TEST_F(SocketStreamTest, BlockReadTakesLeftoversOfAStringReadFirst) {
  peerSends(std::string("head\0rest", 9));
  JString text;
  input_.read(text);
  EXPECT_EQ(text.str(), "head");
  EXPECT_EQ(readBytes(4), "rest");

  peerSends(std::string("x\0yz", 4));
  input_.read(text);
  JBlock one;
  one.setSize(1);
  EXPECT_EQ(input_.read(one), 1) << "never more than the block's size";
  EXPECT_EQ(one.str(), "y");
  EXPECT_EQ(readBytes(1), "z");
}

TEST_F(SocketStreamTest, BlockReadFillsTheVariableItLiesOver) {
  peerSends(std::string("\x07\x34\x12", 3));
  unsigned char channels = 0;
  JBlock countByte(channels);
  EXPECT_EQ(input_.read(countByte), 1);
  EXPECT_EQ(channels, 7);

  unsigned short word = 0;
  JBlock overWord(word);
  int got = input_.read(overWord);
  if (got == 1) {  // the two bytes may come apart; the second read takes the rest
    JBlock high(1, reinterpret_cast<char*>(&word) + 1, JBlock::VIEW);
    input_.read(high);
  }
  EXPECT_EQ(word, 0x1234);
}

TEST_F(SocketStreamTest, BlockReadIntoAViewWritesTheMemoryAndShrinksTheView) {
  char memory[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
  JBlock view(8, memory, JBlock::VIEW);
  peerSends("abc");
  int got = input_.read(view);
  ASSERT_GE(got, 1);
  EXPECT_EQ(view.size(), got);
  EXPECT_FALSE(view.ownsBytes());
  EXPECT_EQ(std::string(memory, static_cast<std::size_t>(got)), std::string("abc").substr(0, static_cast<std::size_t>(got)));
  EXPECT_EQ(memory[7], '-');
}

TEST_F(SocketStreamTest, BlockReadOfAnEmptyBlockDeliversNothing) {
  JBlock empty;
  EXPECT_EQ(input_.read(empty), 0);
}

TEST_F(SocketStreamTest, BlockWriteSendsEveryByte) {
  std::string large(3 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  std::thread writer([&] { JSocketOutputStream(pair_.server).write(JBlock::fromString(large)); });
  std::string got = readBytes(static_cast<int>(large.size()));
  writer.join();
  EXPECT_TRUE(got == large);
}

TEST_F(SocketStreamTest, WriteToAPeerThatNeverReadsFailsAfterTheWriteTimeout) {
  JSocketOutputStream::setWriteTimeout(100);
  JSocketOutputStream output(pair_.client);
  const JBlock chunk = JBlock::fromString(std::string(1024 * 1024, 'w'));
  std::string message;
  // The socket buffers hold a few megabytes at most, so a bounded number of writes fills them.
  for (int i = 0; i < 256 && message.empty(); ++i) message = thrownMessage([&] { output.write(chunk); });
  EXPECT_NE(message.find("no progress"), std::string::npos) << message;
}

// A write given a time limit fails once the limit is over, however slowly the peer still reads,
// and closes the socket: the peer then gets the blocks written before, at most a part of the
// failed one, and the end of the stream, never a byte after the torn block.
TEST_F(SocketStreamTest, WriteThatOutrunsItsLimitClosesTheSocketBeforeAnotherByte) {
  JSocketOutputStream output(pair_.client);
  const int blockSize = 1024 * 1024;
  const JBlock chunk = JBlock::fromString(std::string(blockSize, 'w'));
  long long written = 0;
  std::string message;
  for (int i = 0; i < 256 && message.empty(); ++i) {
    message = thrownMessage([&] { output.write(chunk, 100); });
    if (message.empty()) written += blockSize;
  }
  ASSERT_NE(message.find("closed"), std::string::npos) << message;
  EXPECT_TRUE(pair_.client.isClosed());
  EXPECT_NE(thrownMessage([&] { output.write(chunk, 100); }), "") << "a write after the torn one";

  JSocketInputStream peerInput(pair_.server);
  long long received = 0;
  const std::string end = thrownMessage([&] {
    for (;;) {
      JBlock block;
      block.setSize(65536);
      received += peerInput.read(block);
    }
  });
  EXPECT_NE(end.find("closed by the peer"), std::string::npos) << end;
  EXPECT_GE(received, written);
  EXPECT_LT(received, written + blockSize);
}

TEST_F(SocketStreamTest, CloseFromAnotherThreadEndsABlockedWrite) {
  JSocketOutputStream::setWriteTimeout(60000);
  JSocketOutputStream output(pair_.client);
  std::atomic<pid_t> writerId{0};
  std::atomic<bool> done{false};
  std::string message;
  std::thread writer([&] {
    writerId.store(jtest::base::currentThreadId());
    const JBlock chunk = JBlock::fromString(std::string(1024 * 1024, 'w'));
    for (int i = 0; i < 256 && message.empty(); ++i) message = thrownMessage([&] { output.write(chunk); });
    done.store(true);
  });
  ASSERT_TRUE(jtest::eventually([&] { return writerId.load() != 0; }));
  ASSERT_TRUE(jtest::base::blockedInPoll(writerId.load())) << "the buffers never filled";
  pair_.client.close();
  EXPECT_TRUE(jtest::eventually([&] { return done.load(); }, std::chrono::milliseconds(3000)));
  writer.join();
  EXPECT_NE(message, "");
}

TEST_F(SocketStreamTest, WriteOnAClosedSocketFails) {
  JSocketOutputStream output(pair_.client);
  pair_.client.close();
  EXPECT_NE(thrownMessage([&] { output.write(JBlock::fromString("x")); }), "");
}

TEST(JSocketStreamTest, StreamsOnNoSocketOrAnUnconnectedOneFail) {
  JString text;
  JBlock block = JBlock::fromString("..");
  EXPECT_NE(thrownMessage([&] { JSocketInputStream().read(text); }), "");
  EXPECT_NE(thrownMessage([&] { JSocketInputStream().read(block); }), "");
  EXPECT_NE(thrownMessage([&] { JSocketOutputStream().write(block); }), "");
  JSocket never;
  EXPECT_NE(thrownMessage([&] { JSocketInputStream(never).read(block); }), "");
  EXPECT_NE(thrownMessage([&] { JSocketOutputStream(never).write(block); }), "");
}

// After a read that drained the socket, a stream told to wait first goes to the socket's wait
// before it reads again. Whatever comes next (bytes that came meanwhile, bytes that come while
// it waits, the peer's end, a close here), the read delivers or fails as any read does, for
// string and block reads alike.
TEST(JSocketStreamTest, ReadAfterADrainingReadWaitsAndThenReadsAsAnyRead) {
  enum class Next { bytesCameMeanwhile, bytesComeWhileWaiting, peerCloses, closedHere };
  const struct {
    Next next;
    const char* name;
  } cases[] = {{Next::bytesCameMeanwhile, "bytes came meanwhile"},
               {Next::bytesComeWhileWaiting, "bytes come while waiting"},
               {Next::peerCloses, "the peer closes"},
               {Next::closedHere, "closed here"}};
  for (bool stringRead : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(stringRead ? "string read, " : "block read, ") + c.name);
      auto pair = jtest::base::connectedPair();
      JSocketInputStream input(pair.client);
      input.waitAfterShortReads();
      JSocketOutputStream peer(pair.server);
      // Each read asks for more than the piece holds: the first drains the socket.
      auto readOnce = [&]() -> std::string {
        if (stringRead) {
          JString text;
          input.read(text);
          return text.str();
        }
        JBlock block;
        block.setSize(64);
        input.read(block);
        return block.str();
      };
      peer.write(JBlock::fromString(std::string("one\0", 4)));
      ASSERT_EQ(readOnce(), stringRead ? "one" : std::string("one\0", 4));

      const std::string second("two\0", 4);
      if (c.next == Next::bytesCameMeanwhile) {
        peer.write(JBlock::fromString(second));
        EXPECT_EQ(readOnce(), stringRead ? "two" : second);
        continue;
      }
      std::atomic<pid_t> readerId{0};
      std::atomic<bool> done{false};
      std::string got, failure;
      std::thread reader([&] {
        readerId.store(jtest::base::currentThreadId());
        failure = thrownMessage([&] { got = readOnce(); });
        done.store(true);
      });
      ASSERT_TRUE(jtest::eventually([&] { return readerId.load() != 0; }));
      EXPECT_TRUE(jtest::base::blockedInPoll(readerId.load()));
      if (c.next == Next::bytesComeWhileWaiting) peer.write(JBlock::fromString(second));
      if (c.next == Next::peerCloses) pair.server.close();
      if (c.next == Next::closedHere) pair.client.close();
      EXPECT_TRUE(jtest::eventually([&] { return done.load(); }, std::chrono::milliseconds(3000)));
      if (!done.load()) pair.client.close();  // never leave the reader blocked
      reader.join();
      if (c.next == Next::bytesComeWhileWaiting) {
        EXPECT_EQ(failure, "");
        EXPECT_EQ(got, stringRead ? "two" : second);
      } else {
        EXPECT_NE(failure, "") << "the read must fail, not deliver \"" << got << "\"";
      }
    }
  }
}

// A reader that waits for messages of three bytes while short ones keep coming (the socket
// client's worker) still gets every string and every block read as soon as its bytes have come,
// however the peer cuts them: a short message alone after a quiet spell, a string whose last one
// or two bytes come on their own, block reads of single bytes. Only a short message alone amid
// short ones waits, for the next bytes or the lull. Each piece goes once the reads it completes
// are done; with a lull of a minute, a read held back by the readable mark misses the deadline.
TEST(JSocketStreamTest, ReadsThatWaitForMessagesStillTakeEachStringAndBlockOnceItHasCome) {
  struct Read {
    std::string expected;
    bool block;  // a block read of that many bytes
  };
  struct Piece {
    std::string bytes;
    std::size_t readsDoneAfter;
  };
  const std::vector<Read> reads = {{"\x01", false}, {"\x02", false}, {"\x03\x01x", false}, {"\x04", false},
                                   {"\x05", false}, {"r", true},     {"s", true},           {"\x06\x01y", false},
                                   {"\x08\x02z", false}, {"\x09", false}};
  const std::vector<Piece> pieces = {
      {std::string("\x01\0", 2), 1},      // short, after a quiet spell: read at once
      {std::string("\x02\0", 2), 1},      // short amid short ones: waits for company
      {std::string("\x03\x01", 2), 2},    // company: the waiting one is read
      {"x", 2},                           // the rest of a string begun, a byte at a time
      {std::string(1, '\0'), 3},
      {std::string("\x04\0\x05\0", 4), 5},  // two short ones at once
      {"r", 6},                           // block reads, one byte each
      {"s", 7},
      {std::string("\x06\x01y", 3), 7},   // a string but for its zero
      {std::string(1, '\0'), 8},          // the zero alone
      {std::string("\x08\x02z\0", 4), 9},   // a long one after the short ones
      {std::string("\x09\0", 2), 10},     // short, with nothing after it: read after the lull
  };
  for (const int lullMs : {20, 60000}) {
    SCOPED_TRACE("lull " + std::to_string(lullMs) + " ms");
    auto pair = jtest::base::connectedPair();
    JSocketInputStream input(pair.client);
    input.waitAfterShortReads();
    input.wakeForMessagesOf(3, lullMs);
    JSocketOutputStream peer(pair.server);
    // Only the short lull lets the last short message through.
    const std::size_t readCount = lullMs < 1000 ? reads.size() : reads.size() - 1;
    std::atomic<pid_t> readerId{0};
    std::atomic<std::size_t> done{0};
    std::vector<std::string> got;
    std::string failure;
    std::thread reader([&] {
      readerId.store(jtest::base::currentThreadId());
      failure = thrownMessage([&] {
        for (std::size_t i = 0; i < readCount; ++i) {
          if (reads[i].block) {
            JBlock block;
            block.setSize(static_cast<int>(reads[i].expected.size()));
            input.read(block);
            got.push_back(block.str());
          } else {
            JString text;
            input.read(text);
            got.push_back(text.str());
          }
          done.store(i + 1);
        }
      });
      done.store(reads.size() + 1);  // ended, by a failure or after its last read
    });
    ASSERT_TRUE(jtest::eventually([&] { return readerId.load() != 0; }));
    for (std::size_t i = 0; i < pieces.size() && pieces[i].readsDoneAfter <= readCount; ++i) {
      if (!jtest::base::blockedInPoll(readerId.load())) {
        ADD_FAILURE() << "the reader never waited for piece " << i;
        break;
      }
      peer.write(JBlock::fromString(pieces[i].bytes));
      if (!jtest::eventually([&] { return done.load() >= pieces[i].readsDoneAfter; }, std::chrono::milliseconds(5000))) {
        ADD_FAILURE() << "piece " << i << " did not complete read " << pieces[i].readsDoneAfter - 1;
        break;
      }
    }
    if (!jtest::eventually([&] { return done.load() > reads.size(); }, std::chrono::milliseconds(5000))) {
      pair.client.close();  // never leave the reader blocked
    }
    reader.join();
    EXPECT_EQ(failure, "");
    ASSERT_EQ(got.size(), readCount);
    for (std::size_t i = 0; i < readCount; ++i) EXPECT_EQ(got[i], reads[i].expected) << "read " << i;
  }
}
