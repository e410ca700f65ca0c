// The peer through loopback, with raw clients standing in for socket client modules.
#include "NetPeer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "NetPeerInput.h"
#include "JSocketOutputStream.h"
#include "JTestSupport.h"
#include "RawClient.h"

using namespace std::string_literals;
using namespace std::chrono_literals;
using namespace jnetpeer;

namespace {

// A peer on a free loopback port that records what its handlers see.
class PeerFixture : public ::testing::Test {
 protected:
  void startPeer(PeerOptions options = {}) {
    options.port = 0;
    peer_ = std::make_unique<NetPeer>(options);
    peer_->setMessageHandler([this](const PeerMessage& m) {
      std::function<void(const PeerMessage&)> hold;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(m);
        hold = hold_;
      }
      if (hold) hold(m);
    });
    peer_->setClientHandler([this](const PeerClientEvent& e) {
      std::lock_guard<std::mutex> lock(mutex_);
      clientEvents_.push_back(e);
    });
    port_ = peer_->start();
  }

  // A connected raw client that has read its channel-count byte.
  std::unique_ptr<RawClient> connect() {
    auto client = std::make_unique<RawClient>(port_);
    EXPECT_TRUE(client->connected());
    EXPECT_TRUE(client->waitForBytes(1));
    return client;
  }

  std::vector<PeerMessage> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  std::vector<PeerClientEvent> clientEvents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clientEvents_;
  }
  int onlyClient() const {
    const std::vector<int> ids = peer_->clients();
    EXPECT_EQ(ids.size(), 1u);
    return ids.empty() ? 0 : ids.front();
  }

  // Called by the message handler on the peer's reader, after the message is recorded.
  void holdReaderIn(std::function<void(const PeerMessage&)> hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = std::move(hold);
  }

  // The handlers write into these from the peer's threads, so they outlive the peer.
  mutable std::mutex mutex_;
  std::function<void(const PeerMessage&)> hold_;
  std::vector<PeerMessage> messages_;
  std::vector<PeerClientEvent> clientEvents_;
  std::unique_ptr<NetPeer> peer_;
  int port_ = 0;
};

}  // namespace

TEST_F(PeerFixture, SendsTheChannelCountFirstAndNothingElseUnasked) {
  for (int channels : {0, 4, 200}) {
    startPeer(PeerOptions{.channels = channels});
    auto client = connect();
    // A round trip proves nothing else was queued before the count: the ack follows it directly.
    ASSERT_TRUE(client->write(encodeDataMessage(1, 1, "x")));
    ASSERT_TRUE(client->waitForBytes(3));
    EXPECT_EQ(hex(client->received()), hex(std::string{static_cast<char>(channels)} + "\x01\x00"s))
        << channels << " channels";
    client.reset();
    peer_.reset();
  }
}

TEST_F(PeerFixture, AcknowledgesEveryDataMessageWithItsOwnSequence) {
  startPeer();
  auto client = connect();
  // Every sequence number once, past the wrap, written one byte at a time so that messages
  // arrive in pieces.
  std::string stream, acks;
  int sequence = 1;
  for (int i = 0; i < 130; ++i, sequence = nextSequence(sequence)) {
    const auto s = static_cast<unsigned char>(sequence);
    stream += encodeDataMessage(s, static_cast<unsigned char>(i % 4 + 1), "m" + std::to_string(i));
    acks += encodeAck(s);
  }
  for (std::size_t at = 0; at < 40; ++at) ASSERT_TRUE(client->write(stream.substr(at, 1)));
  ASSERT_TRUE(client->write(stream.substr(40)));
  ASSERT_TRUE(client->waitForBytes(1 + acks.size()));
  EXPECT_EQ(client->received().substr(1), acks);

  // The handler sees a message just after its acknowledgement is queued, so it may lag the
  // bytes a little.
  ASSERT_TRUE(jtest::eventually([&] { return messages().size() == 130; }));
  const std::vector<PeerMessage> got = messages();
  EXPECT_EQ(got[0].sequence, 1);
  EXPECT_EQ(got[0].channel, 1);
  EXPECT_EQ(got[0].payload, "m0");
  EXPECT_EQ(got[127].sequence, 128);
  EXPECT_EQ(got[128].sequence, 1);
  EXPECT_EQ(got[129].channel, 2);
  EXPECT_EQ(got[129].payload, "m129");
  EXPECT_EQ(got[0].client, got[129].client);
  EXPECT_TRUE(jtest::eventually([&] { return peer_->counters().acksSent == 130; }));
  EXPECT_EQ(peer_->counters().messagesReceived, 130u);
}

TEST_F(PeerFixture, CountsAcknowledgementsAgainstWhatIsInFlight) {
  startPeer();
  auto client = connect();
  const int id = onlyClient();
  for (const char* text : {"one", "two", "three"}) {
    ASSERT_EQ(peer_->send(id, 2, text), SendResult::queued);
  }
  const std::string expected = encodeText(2, "one") + encodeText(2, "two") + encodeText(2, "three");
  ASSERT_TRUE(client->waitForBytes(1 + expected.size()));
  EXPECT_EQ(client->received().substr(1), expected);
  EXPECT_EQ(peer_->inFlight(id), 3);
  EXPECT_FALSE(peer_->waitUntilAcknowledged(id, 0ms));

  ASSERT_TRUE(client->write(encodeAck(1) + encodeAck(1)));
  ASSERT_TRUE(jtest::eventually([&] { return peer_->inFlight(id) == 1; }));
  // One ack more than is in flight is counted apart and leaves the window alone.
  ASSERT_TRUE(client->write(encodeAck(1) + encodeAck(1)));
  EXPECT_TRUE(peer_->waitUntilAcknowledged(id, 5000ms));
  ASSERT_TRUE(jtest::eventually([&] { return peer_->counters().strayAcks == 1; }));
  EXPECT_EQ(peer_->counters().acksReceived, 3u);
  EXPECT_EQ(peer_->inFlight(id), 0);
}

TEST_F(PeerFixture, EchoesTextAsTextAndOtherBytesAsTypedPayload) {
  startPeer(PeerOptions{.echo = true});
  auto client = connect();
  struct Case {
    std::string payload;
    std::string echo;
  };
  const std::vector<Case> cases = {
      {"ABC", "\x01\x01" "ABC\x00"s},
      {"", "\x01\x01\x00"s},
      {"a\0b"s, "\x01\x01\x02" "3\x00" "a\0b"s},
      {"\x02" "7", "\x01\x01\x02" "2\x00\x02" "7"s},
      {"\x03", "\x01\x01\x02" "1\x00\x03"s},
  };
  std::string expected(1, '\x04');
  int sequence = 1;
  for (const Case& c : cases) {
    const auto s = static_cast<unsigned char>(sequence);
    ASSERT_TRUE(client->write(encodeDataMessage(s, 1, c.payload)));
    expected += encodeAck(s) + c.echo;
    ASSERT_TRUE(client->waitForBytes(expected.size())) << hex(c.payload);
    // The client acknowledges the echo as a module does.
    ASSERT_TRUE(client->write(encodeAck(1)));
    sequence = nextSequence(sequence);
  }
  EXPECT_EQ(hex(client->received()), hex(expected));
}

TEST_F(PeerFixture, EchoesOnTheChannelTheMessageCameOn) {
  startPeer(PeerOptions{.echo = true});
  auto client = connect();
  ASSERT_TRUE(client->write(encodeDataMessage(5, 3, "three")));
  const std::string expected = "\x04"s + encodeAck(5) + encodeText(3, "three");
  ASSERT_TRUE(client->waitForBytes(expected.size()));
  EXPECT_EQ(hex(client->received()), hex(expected));
}

TEST_F(PeerFixture, AnswersWhatOneReadBroughtInOneWrite) {
  struct Case {
    const char* name;
    PeerOptions options;
    std::vector<std::string> ownMessages;  // sent by the peer first, as far as its window lets
    std::size_t ownMessagesOut;            // how many of them the client reads first
    std::string write;                     // what the client then writes in one write
    std::string answer;                    // what the peer must write back, in one write
  };
  const std::string typed = "a\0b"s;
  const std::vector<Case> cases = {
      {"five data messages echoed",
       PeerOptions{.echo = true},
       {},
       0,
       encodeDataMessage(1, 1, "one") + encodeDataMessage(2, 1, "two") +
           encodeDataMessage(3, 2, typed) + encodeDataMessage(4, 1, "") +
           encodeDataMessage(5, 1, "five"),
       encodeAck(1) + encodeAck(2) + encodeAck(3) + encodeAck(4) + encodeAck(5) +
           encodeText(1, "one") + encodeText(1, "two") + encodeTyped(2, kTypedBytes, typed) +
           encodeText(1, "") + encodeText(1, "five")},
      {"acknowledgements open the window, then a data message",
       PeerOptions{.window = 2},
       {"p1", "p2", "p3", "p4"},
       2,
       encodeAck(1) + encodeAck(1) + encodeDataMessage(7, 1, "go"),
       encodeAck(7) + encodeText(3, "p3") + encodeText(3, "p4")},
      {"echoes wait behind the window",
       PeerOptions{.window = 2, .echo = true},
       {"p1", "p2", "p3"},
       2,
       encodeDataMessage(1, 1, "a") + encodeAck(1) + encodeDataMessage(2, 1, "b"),
       encodeAck(1) + encodeAck(2) + encodeText(3, "p3")},
  };
  for (const Case& c : cases) {
    startPeer(c.options);
    auto client = connect();
    const int id = onlyClient();
    std::string before(1, '\x04');
    for (const std::string& text : c.ownMessages) {
      ASSERT_EQ(peer_->send(id, 3, text), SendResult::queued) << c.name;
    }
    for (std::size_t i = 0; i < c.ownMessagesOut; ++i) before += encodeText(3, c.ownMessages[i]);
    ASSERT_TRUE(client->waitForBytes(before.size())) << c.name;
    ASSERT_EQ(hex(client->received()), hex(before)) << c.name;
    const std::size_t readsBefore = client->reads().size();
    // The reader is held in the handler of the first message until the client has had an
    // answer, so a peer that wrote before it had taken in the whole read is caught in the act.
    bool first = true;
    holdReaderIn([&, size = before.size()](const PeerMessage&) {
      if (std::exchange(first, false)) client->waitForBytes(size + 1);
    });
    ASSERT_TRUE(client->write(c.write)) << c.name;
    ASSERT_TRUE(client->waitForBytes(before.size() + c.answer.size())) << c.name;
    const std::vector<std::string> reads = client->reads();
    EXPECT_EQ(reads.size(), readsBefore + 1) << c.name;
    EXPECT_EQ(hex(client->received().substr(before.size())), hex(c.answer)) << c.name;
    holdReaderIn(nullptr);
    // The peer goes first: its reader may still be on its way out of the handler's wait on
    // the client, which must outlive it.
    peer_.reset();
    client.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
  }
}

TEST_F(PeerFixture, ServesSeveralClientsAtOnceEachWithItsOwnStream) {
  startPeer(PeerOptions{.echo = true});
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(connect());
  ASSERT_TRUE(peer_->waitForClients(4, 5000ms));
  for (int round = 1; round <= 20; ++round) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      const std::string text = "c" + std::to_string(i) + "r" + std::to_string(round);
      ASSERT_TRUE(clients[i]->write(encodeDataMessage(static_cast<unsigned char>(round), 1, text)));
    }
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    // 20 acknowledgements of 2 bytes and 20 echoes of "cIrN" as text.
    std::size_t size = 1;
    for (int round = 1; round <= 20; ++round) size += 2 + 2 + 3 + std::to_string(round).size() + 1;
    ASSERT_TRUE(clients[i]->waitForBytes(size)) << "client " << i;
    // Acknowledgements may overtake echoes, but each stream keeps its order and every echo
    // follows the acknowledgement of the message it returns.
    int acks = 0, echoes = 0;
    for (const PeerFrame& frame : splitPeerStream(clients[i]->received().substr(1))) {
      if (frame.ack) {
        EXPECT_EQ(frame.sequence, ++acks) << "client " << i;
        continue;
      }
      ++echoes;
      EXPECT_LE(echoes, acks) << "client " << i;
      EXPECT_EQ(frame.delivered,
                "c" + std::to_string(i) + "r" + std::to_string(echoes) + '\0') << "client " << i;
    }
    EXPECT_EQ(acks, 20) << "client " << i;
    EXPECT_EQ(echoes, 20) << "client " << i;
  }
  // Each client's messages carry its own id, in its own order. The handler hears of a message
  // after its echo is queued, so the last ones may reach the client before the handler.
  ASSERT_TRUE(jtest::eventually([&] { return messages().size() == 80; })) << messages().size();
  std::map<int, int> perClient;
  for (const PeerMessage& m : messages()) {
    EXPECT_EQ(m.sequence, ++perClient[m.client]);
  }
  EXPECT_EQ(perClient.size(), 4u);
}

TEST_F(PeerFixture, StopsAtItsWindowUntilAcknowledgementsCome) {
  startPeer(PeerOptions{.window = 5});
  auto client = connect();
  const int id = onlyClient();
  std::string all;
  for (int i = 0; i < 8; ++i) {
    const std::string text = "w" + std::to_string(i);
    ASSERT_EQ(peer_->send(id, 1, text), SendResult::queued);
    all += encodeText(1, text);
  }
  const std::size_t one = encodeText(1, "w0").size();
  ASSERT_TRUE(client->waitForBytes(1 + 5 * one));
  // A round trip orders the check: the peer writes the ack after anything it wrote before.
  ASSERT_TRUE(client->write(encodeDataMessage(1, 1, "sync")));
  ASSERT_TRUE(client->waitForBytes(1 + 5 * one + 2));
  EXPECT_EQ(hex(client->received()), hex("\x04"s + all.substr(0, 5 * one) + encodeAck(1)));
  EXPECT_EQ(peer_->inFlight(id), 5);

  ASSERT_TRUE(client->write(encodeAck(1)));
  ASSERT_TRUE(client->waitForBytes(1 + 6 * one + 2));
  ASSERT_TRUE(client->write(encodeDataMessage(2, 1, "sync")));
  ASSERT_TRUE(client->waitForBytes(1 + 6 * one + 4));
  EXPECT_EQ(client->received().substr(1 + 5 * one + 2), all.substr(5 * one, one) + encodeAck(2));

  ASSERT_TRUE(client->write(encodeAck(1) + encodeAck(1) + encodeAck(1) + encodeAck(1)));
  ASSERT_TRUE(client->waitForBytes(1 + 8 * one + 4));
  ASSERT_TRUE(client->write(encodeAck(1) + encodeAck(1) + encodeAck(1)));
  EXPECT_TRUE(peer_->waitUntilAcknowledged(id, 5000ms));
}

TEST_F(PeerFixture, CarriesLargeTypedPayloadsWhole) {
  startPeer();
  auto client = connect();
  std::string bytes(300000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  ASSERT_EQ(peer_->send(onlyClient(), 4, bytes, PayloadForm::typedBlock), SendResult::queued);
  const std::string expected = encodeTyped(4, kTypedBlock, bytes);
  ASSERT_TRUE(client->waitForBytes(1 + expected.size()));
  EXPECT_TRUE(client->received().substr(1) == expected);
}

TEST_F(PeerFixture, RefusesWhatTheModuleCouldNotRead) {
  startPeer();
  auto client = connect();
  const int id = onlyClient();
  struct Case {
    const char* name;
    int channel;
    std::string bytes;
    PayloadForm form;
    SendResult result;
  };
  const std::vector<Case> cases = {
      {"text with a zero", 1, "a\0b"s, PayloadForm::text, SendResult::refused},
      {"text that looks typed", 1, "\x02" "5", PayloadForm::text, SendResult::refused},
      {"text over the string limit", 1, std::string(kMaxTextPayload + 1, 't'), PayloadForm::text,
       SendResult::refused},
      {"typed over the count limit", 1, std::string(kMaxTypedCount + 1, 'b'),
       PayloadForm::typedBytes, SendResult::refused},
      {"channel 0", 0, "x", PayloadForm::automatic, SendResult::refused},
      {"channel 256", 256, "x", PayloadForm::automatic, SendResult::refused},
      {"text at the string limit", 1, std::string(kMaxTextPayload, 't'), PayloadForm::text,
       SendResult::queued},
      {"long text goes typed", 1, std::string(kMaxTextPayload + 1, 't'), PayloadForm::automatic,
       SendResult::queued},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(peer_->send(id, c.channel, c.bytes, c.form), c.result) << c.name;
  }
  EXPECT_EQ(peer_->send(id + 100, 1, "x"), SendResult::noSuchClient);
  const std::string expected = encodeText(1, std::string(kMaxTextPayload, 't')) +
                               encodeTyped(1, kTypedBytes, std::string(kMaxTextPayload + 1, 't'));
  ASSERT_TRUE(client->waitForBytes(1 + expected.size()));
  EXPECT_TRUE(client->received().substr(1) == expected);
}

TEST_F(PeerFixture, BrokenFramingEndsThatClientOnly) {
  startPeer();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"length 0", "\x00\x00"s},
      {"sequence 0", encodeDataMessage(0, 1, "x")},
      {"channel 0", encodeDataMessage(1, 0, "x")},
      {"sequence 144 in a full-size message", "\xff\xff\x90\x01"s + std::string(65533, 'n')},
  };
  auto bystander = connect();
  std::uint64_t errors = 0;
  for (const Case& c : cases) {
    auto bad = connect();
    ASSERT_TRUE(bad->write(c.bytes));
    EXPECT_TRUE(bad->waitForClose()) << c.name;
    EXPECT_TRUE(jtest::eventually([&] { return peer_->counters().protocolErrors == errors + 1; }))
        << c.name;
    ++errors;
  }
  ASSERT_TRUE(bystander->write(encodeDataMessage(1, 1, "still here")));
  ASSERT_TRUE(bystander->waitForBytes(3));
  EXPECT_EQ(bystander->received().substr(1), encodeAck(1));
  EXPECT_TRUE(jtest::eventually([&] { return peer_->clients().size() == 1; }));
  auto gone = [&] {
    std::vector<std::string> reasons;
    for (const PeerClientEvent& e : clientEvents()) {
      if (!e.connected) reasons.push_back(e.reason);
    }
    return reasons;
  };
  ASSERT_TRUE(jtest::eventually([&] { return gone().size() == cases.size(); }));
  for (const std::string& reason : gone()) {
    EXPECT_NE(reason.find("protocol error"), std::string::npos) << reason;
  }
}

TEST_F(PeerFixture, AClientThatGoesIsForgotten) {
  startPeer();
  auto client = connect();
  ASSERT_TRUE(peer_->waitForClients(1, 5000ms));
  const int id = onlyClient();
  client.reset();
  EXPECT_TRUE(jtest::eventually([&] { return peer_->counters().clientsActive == 0; }));
  EXPECT_TRUE(peer_->clients().empty());
  EXPECT_EQ(peer_->send(id, 1, "late"), SendResult::noSuchClient);
  // The next client gets a new id.
  auto next = connect();
  ASSERT_TRUE(peer_->waitForClients(1, 5000ms));
  EXPECT_NE(onlyClient(), id);
}

TEST_F(PeerFixture, StopEndsEveryConnectionAndThread) {
  startPeer(PeerOptions{.window = 1});
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(connect());
  ASSERT_TRUE(peer_->waitForClients(3, 5000ms));
  // One client has messages waiting for the window and one sits in the middle of a message.
  for (int i = 0; i < 3; ++i) peer_->send(peer_->clients().front(), 1, "queued");
  ASSERT_TRUE(clients[1]->write("\x10\x00\x01"s));
  peer_->stop();
  for (auto& client : clients) EXPECT_TRUE(client->waitForClose());
  EXPECT_FALSE(peer_->running());
  EXPECT_TRUE(peer_->clients().empty());
  EXPECT_EQ(peer_->counters().clientsActive, 0u);
  EXPECT_EQ(clientEvents().size(), 6u);
  peer_->stop();  // a second stop has nothing left to do
  RawClient late(port_);
  EXPECT_FALSE(late.connected() && late.waitForBytes(1, 200ms));
}

TEST_F(PeerFixture, SendsInputLinesAsTextOrTypedAndChunksAsTyped) {
  startPeer();
  auto first = connect();
  auto second = connect();
  ASSERT_TRUE(peer_->waitForClients(2, 5000ms));
  const std::atomic<bool> stopping{false};

  std::istringstream lines("hello\n\x02x\nnul\0inside\r\n"s);
  SendTally tally = sendInput(*peer_, lines, 2, 0, stopping);
  EXPECT_EQ(tally.blocks, 3u);
  EXPECT_EQ(tally.unsent, 0u);
  std::istringstream chunks("abcdefgh");
  tally = sendInput(*peer_, chunks, 7, 5, stopping);
  EXPECT_EQ(tally.blocks, 2u);

  const std::string expected = encodeText(2, "hello") + encodeTyped(2, kTypedBytes, "\x02x") +
                               encodeTyped(2, kTypedBytes, "nul\0inside"s) +
                               encodeTyped(7, kTypedBytes, "abcde") +
                               encodeTyped(7, kTypedBytes, "fgh");
  for (RawClient* client : {first.get(), second.get()}) {
    ASSERT_TRUE(client->waitForBytes(1 + expected.size()));
    EXPECT_EQ(hex(client->received().substr(1)), hex(expected));
  }
}

TEST_F(PeerFixture, InputWithNoClientIsCountedAsUnsent) {
  startPeer();
  const std::atomic<bool> stopping{false};
  std::istringstream lines("a\nb\n");
  const SendTally tally = sendInput(*peer_, lines, 1, 0, stopping);
  EXPECT_EQ(tally.blocks, 2u);
  EXPECT_EQ(tally.unsent, 2u);
}

TEST_F(PeerFixture, AClientThatNeverReadsIsDroppedWithoutHoldingUpTheOthers) {
  // Writes that make no progress fail after 300 ms.
  struct WriteTimeout {
    int before = JSocketOutputStream::writeTimeout();
    WriteTimeout() { JSocketOutputStream::setWriteTimeout(300); }
    ~WriteTimeout() { JSocketOutputStream::setWriteTimeout(before); }
  } shortWrites;
  // A window too wide to stop the echoes, so only the client's full buffers can.
  startPeer(PeerOptions{.window = 100000, .echo = true});
  auto bystander = connect();
  RawClient silent(port_, false);
  ASSERT_TRUE(silent.connected());
  const std::string message = encodeDataMessage(1, 1, std::string(60000, 'e'));
  // Each message comes back as an echo that the client never takes in; the loopback buffers
  // hold a few MiB, far less than this loop can send.
  for (int i = 0; i < 2000 && peer_->counters().sendFailures == 0; ++i) {
    if (!silent.write(message)) break;
  }
  EXPECT_TRUE(jtest::eventually([&] { return peer_->counters().sendFailures == 1; }))
      << peer_->counters().messagesSent << " echoes written";
  EXPECT_TRUE(jtest::eventually([&] { return peer_->clients().size() == 1; }));

  ASSERT_TRUE(bystander->write(encodeDataMessage(1, 1, "still served")));
  const std::string expected = "\x04"s + encodeAck(1) + encodeText(1, "still served");
  ASSERT_TRUE(bystander->waitForBytes(expected.size()));
  EXPECT_EQ(bystander->received(), expected);
}
