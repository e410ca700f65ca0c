// jnetpeer: the peer side of the socket client module's channel protocol, on the command line.
// See docs/protocol.md for the bytes and `jnetpeer --help` for the options.
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "JException.h"
#include "JFunctionRunnable.h"
#include "JNetPeer.h"
#include "JNetPeerInput.h"
#include "JNetPeerReport.h"
#include "JThread.h"

using namespace jnetpeer;

namespace {

// Set by SIGINT and SIGTERM; the main loop looks at it often. A lock-free atomic is what a
// signal handler may touch.
std::atomic<bool> signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onSignal(int) { signalled = true; }

std::string counted(std::uint64_t n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

struct Settings {
  PeerOptions peer;
  std::string recordFile;
  std::string sendFrom;
  int sendChannel = 1;
  bool typed = false;
  std::size_t chunkSize = 4096;
  bool quiet = false;
  std::uint64_t count = 0;
  double forSeconds = 0;
};

// Everything the handlers write goes through here, one whole line at a time.
class Output {
 public:
  Output(bool quiet, std::ofstream* record) : quiet_(quiet), record_(record) {}

  void message(const PeerMessage& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!quiet_) {
      std::cout << showLine(message) << std::endl;
    }
    if (record_ != nullptr) *record_ << recordLine(message) << '\n' << std::flush;
    ++received_;
    changed_.notify_all();
  }

  void status(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::cerr << "jnetpeer: " << line << std::endl;
  }

  void client(const PeerClientEvent& event) {
    if (quiet_) return;
    status("client " + std::to_string(event.client) +
           (event.connected ? " connected (" + event.remote + ")" : " gone: " + event.reason));
  }

  // Waits up to `step` for a message; answers how many have arrived so far.
  std::uint64_t waitForMessage(std::chrono::milliseconds step) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t seen = received_;
    changed_.wait_for(lock, step, [&] { return received_ != seen; });
    return received_;
  }

 private:
  const bool quiet_;
  std::ofstream* const record_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t received_ = 0;
};

// Sends the blocks of a file or of standard input to every connected client, once the first
// client is there.
void sendBlocks(JNetPeer& peer, const Settings& settings, std::istream& in, Output& output,
                const std::atomic<bool>& stopping) {
  while (!stopping && !peer.waitForClients(1, std::chrono::milliseconds(200))) {
  }
  const SendTally tally =
      sendInput(peer, in, settings.sendChannel, settings.typed ? settings.chunkSize : 0, stopping);
  if (tally.unsent > 0) output.status(std::to_string(tally.unsent) + " blocks reached no client");
  if (!settings.quiet) output.status("sent " + std::to_string(tally.blocks) + " blocks");
}

int run(const Settings& settings) {
  std::unique_ptr<std::ofstream> record;
  if (!settings.recordFile.empty()) {
    record = std::make_unique<std::ofstream>(settings.recordFile, std::ios::app);
    if (!*record) {
      std::cerr << "jnetpeer: cannot write " << settings.recordFile << std::endl;
      return 1;
    }
  }
  std::ifstream file;
  if (!settings.sendFrom.empty() && settings.sendFrom != "-") {
    file.open(settings.sendFrom, std::ios::binary);
    if (!file) {
      std::cerr << "jnetpeer: cannot read " << settings.sendFrom << std::endl;
      return 1;
    }
  }
  std::istream& sendStream = settings.sendFrom == "-" ? std::cin : file;
  Output output(settings.quiet, record.get());
  JNetPeer peer(settings.peer);
  peer.setMessageHandler([&](const PeerMessage& m) { output.message(m); });
  peer.setClientHandler([&](const PeerClientEvent& e) { output.client(e); });
  try {
    peer.start();
  } catch (JException* e) {
    std::cerr << "jnetpeer: cannot listen on " << settings.peer.bindAddress << ":"
              << settings.peer.port << ": " << e->message() << std::endl;
    delete e;
    return 1;
  }
  output.status("listening on " + settings.peer.bindAddress + ":" + std::to_string(peer.port()) +
                " (" + counted(settings.peer.channels, "channel") + ", window " +
                std::to_string(settings.peer.window) + (settings.peer.echo ? ", echo" : "") + ")");

  std::atomic<bool> stopping{false};
  // A sender blocked in a read of standard input cannot be woken, so that thread is not joined
  // when the input is still open at exit; the process ends with it. A file sender is joined.
  std::unique_ptr<FunctionRunnable> senderBody;
  JThread* sender = nullptr;
  if (!settings.sendFrom.empty()) {
    senderBody = std::make_unique<FunctionRunnable>(
        [&] { sendBlocks(peer, settings, sendStream, output, stopping); });
    sender = new JThread(senderBody.get());
    sender->start();
  }

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(settings.forSeconds * 1000));
  for (;;) {
    const std::uint64_t received = output.waitForMessage(std::chrono::milliseconds(100));
    if (signalled) break;
    if (settings.count > 0 && received >= settings.count) break;
    if (settings.forSeconds > 0 && std::chrono::steady_clock::now() >= deadline) break;
  }
  stopping = true;
  peer.stop();
  const PeerCounters c = peer.counters();
  if (sender != nullptr && (settings.sendFrom != "-" || !sender->isRunning())) {
    sender->waitFor();
    delete sender;
    senderBody.reset();
  } else if (sender != nullptr) {
    senderBody.release();  // still in use by the thread that the process ends with
  }
  output.status(counted(c.messagesReceived, "message") + " received from " +
                counted(c.clientsAccepted, "client") + ", " +
                std::to_string(c.messagesSent) + " sent, " + std::to_string(c.acksReceived) +
                " acknowledged" +
                (c.protocolErrors ? ", " + std::to_string(c.protocolErrors) + " protocol errors"
                                  : std::string()) +
                (c.echoesDropped ? ", " + std::to_string(c.echoesDropped) + " echoes dropped"
                                 : std::string()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  CLI::App app{
      "jnetpeer: the peer of the socket client module. Listens for clients, sends each its\n"
      "channel count, acknowledges every message, shows (or records) what arrives, and can\n"
      "echo it or send blocks of its own. Channels are numbered as on the wire: 1 is the\n"
      "module's in-0 and out-0."};
  app.add_option("--port", settings.peer.port, "TCP port to listen on; 0 picks a free one")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--bind", settings.peer.bindAddress, "address to listen on")
      ->capture_default_str();
  app.add_option("--channels", settings.peer.channels,
                 "channel count sent first on every connection (the module brings it into 1..128)")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  app.add_option("--window", settings.peer.window,
                 "own messages in flight per client before waiting for acknowledgements")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  app.add_flag("--echo", settings.peer.echo,
               "send every data message back on its channel to the client it came from");
  app.add_option("--record", settings.recordFile,
                 "append every message as a JSON line (time, client, channel, seq, size, hex, text)");
  app.add_option("--send", settings.sendFrom,
                 "send FILE (or - for standard input) to every client, once one is connected: one "
                 "message per line, or chunks with --typed");
  app.add_option("--send-channel", settings.sendChannel, "channel of the blocks that --send sends")
      ->check(CLI::Range(1, 255))
      ->capture_default_str();
  app.add_flag("--typed", settings.typed,
               "with --send: send the raw bytes in chunks, each as a typed payload");
  app.add_option("--chunk", settings.chunkSize, "with --typed: bytes per chunk")
      ->check(CLI::Range(std::size_t{1}, kMaxTypedCount))
      ->capture_default_str();
  app.add_flag("--quiet", settings.quiet, "show no message and client lines");
  app.add_option("--count", settings.count, "exit after this many messages have arrived")
      ->check(CLI::PositiveNumber);
  app.add_option("--for", settings.forSeconds, "exit after this many seconds")
      ->check(CLI::PositiveNumber);
  CLI11_PARSE(app, argc, argv);

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  return run(settings);
}
