// jnetpeer: the peer side of the socket client module's channel protocol, on the command line.
// See docs/protocol.md for the bytes and `jnetpeer --help` for the options.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "JException.h"
#include "FunctionRunnable.h"
#include "NetPeer.h"
#include "NetPeerCommandLine.h"
#include "NetPeerInput.h"
#include "NetPeerReport.h"
#include "JThread.h"
#include "SignalStop.h"

using namespace jhost;

using namespace jnetpeer;

namespace {

std::string counted(std::uint64_t n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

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

  // Waits up to `step` for a message or a stop request; answers how many have arrived so far.
  std::uint64_t waitForMessage(std::chrono::milliseconds step) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t seen = received_;
    changed_.wait_for(lock, step, [&] { return received_ != seen || stopRequested_; });
    return received_;
  }

  // A stop request from outside (a signal); any thread.
  void requestStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
    changed_.notify_all();
  }
  bool stopRequested() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopRequested_;
  }

 private:
  const bool quiet_;
  std::ofstream* const record_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t received_ = 0;
  bool stopRequested_ = false;
};

// Clients that connected and have not had the file yet, for the file sender.
class NewClients {
 public:
  void add(int client) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(client);
    changed_.notify_all();
  }
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  // The next new client, or 0 once stopped.
  int next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || !waiting_.empty(); });
    if (stopped_) return 0;
    const int client = waiting_.front();
    waiting_.erase(waiting_.begin());
    return client;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> waiting_;  // guarded by mutex_
  bool stopped_ = false;      // guarded by mutex_
};

// Sends the blocks of standard input to every client connected when each is read, once the
// first client is there: input read once cannot be sent again to a client that comes later.
void sendStandardInput(NetPeer& peer, const Settings& settings, Output& output, const std::atomic<bool>& stopping) {
  while (!stopping && !peer.waitForClients(1, std::chrono::milliseconds(200))) {
  }
  const SendTally tally = sendInput(peer, std::cin, settings.sendChannel, settings.typed ? settings.chunkSize : 0, stopping);
  if (tally.unsent > 0) output.status(std::to_string(tally.unsent) + " blocks reached no client");
  if (!settings.quiet) output.status("sent " + std::to_string(tally.blocks) + " blocks");
}

// Sends the whole file to one client, from its start.
void sendFileTo(NetPeer& peer, int client, const Settings& settings, Output& output, const std::atomic<bool>& stopping) {
  std::ifstream file(settings.sendFrom, std::ios::binary);
  const PayloadForm form = settings.typed ? PayloadForm::typedBytes : PayloadForm::automatic;
  bool reached = true;
  const std::size_t blocks = forEachBlock(file, settings.typed ? settings.chunkSize : 0, [&](const std::string& block) {
    if (stopping) return false;
    reached = peer.send(client, settings.sendChannel, block, form) == SendResult::queued;
    return reached;
  });
  if (!settings.quiet) {
    output.status("sent " + std::to_string(blocks) + " blocks to client " + std::to_string(client) +
                  (reached ? "" : " (it went before the end)"));
  }
}

// Gives the file to every client that connects, each on a thread of its own, so that a client
// that reads slowly holds up no other.
void sendFileToEachClient(NetPeer& peer, NewClients& clients, const Settings& settings, Output& output,
                          const std::atomic<bool>& stopping) {
  std::vector<std::unique_ptr<FunctionRunnable>> bodies;
  std::vector<std::unique_ptr<JThread>> senders;
  for (int client = clients.next(); client != 0; client = clients.next()) {
    bodies.push_back(std::make_unique<FunctionRunnable>(
        [&peer, client, &settings, &output, &stopping] { sendFileTo(peer, client, settings, output, stopping); }));
    senders.push_back(std::make_unique<JThread>(bodies.back().get()));
    senders.back()->start();
  }
  for (auto& sender : senders) sender->waitFor();
}

int run(const Settings& settings) {
  std::unique_ptr<std::ofstream> record;
  if (!settings.recordFile.empty()) {
    record = std::make_unique<std::ofstream>(settings.recordFile, std::ios::app);
    if (!*record) {
      std::cerr << "jnetpeer: cannot write " << settings.recordFile << std::endl;
      return kExitRunFailed;
    }
  }
  const bool sendFile = !settings.sendFrom.empty() && settings.sendFrom != "-";
  if (sendFile && !std::ifstream(settings.sendFrom, std::ios::binary)) {
    std::cerr << "jnetpeer: cannot read " << settings.sendFrom << std::endl;
    return kExitRunFailed;
  }
  Output output(settings.quiet, record.get());
  NewClients newClients;
  NetPeer peer(settings.peer);
  peer.setMessageHandler([&](const PeerMessage& m) { output.message(m); });
  peer.setClientHandler([&](const PeerClientEvent& e) {
    output.client(e);
    if (sendFile && e.connected) newClients.add(e.client);
  });
  // Armed before the peer listens: a stop request may come as soon as a client can connect.
  SignalStop signals;
  signals.arm([&output] { output.requestStop(); });
  try {
    peer.start();
  } catch (JException* e) {
    std::cerr << "jnetpeer: cannot listen on " << settings.peer.bindAddress << ":"
              << settings.peer.port << ": " << JException::adopt(e)->message() << std::endl;
    return kExitRunFailed;
  }
  output.status("listening on " + settings.peer.bindAddress + ":" + std::to_string(peer.port()) +
                " (" + counted(settings.peer.channels, "channel") + ", window " +
                std::to_string(settings.peer.window) + (settings.peer.echo ? ", echo" : "") + ")");

  std::atomic<bool> stopping{false};
  // A sender blocked in a read of standard input cannot be woken, so that thread is not joined
  // when the input is still open at exit; the process ends with it. A file sender is joined.
  std::unique_ptr<FunctionRunnable> senderBody;
  JThread* sender = nullptr;
  if (sendFile) {
    senderBody = std::make_unique<FunctionRunnable>(
        [&] { sendFileToEachClient(peer, newClients, settings, output, stopping); });
  } else if (!settings.sendFrom.empty()) {
    senderBody = std::make_unique<FunctionRunnable>([&] { sendStandardInput(peer, settings, output, stopping); });
  }
  if (senderBody) {
    sender = new JThread(senderBody.get());
    sender->start();
  }

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(settings.forSeconds * 1000));
  for (;;) {
    const std::uint64_t received = output.waitForMessage(std::chrono::milliseconds(100));
    if (output.stopRequested()) break;
    if (settings.count > 0 && received >= settings.count) break;
    if (settings.forSeconds > 0 && std::chrono::steady_clock::now() >= deadline) break;
  }
  stopping = true;
  newClients.stop();
  // A second signal from here on ends the process at once, should the stop itself hang.
  signals.disarm();
  peer.stop();
  const PeerCounters c = peer.counters();
  if (sender != nullptr && (sendFile || !sender->isRunning())) {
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
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, as jhost does: only the signal watcher's thread takes SIGINT and
  // SIGTERM, and turns them into a stop request.
  blockStopSignals();
  Settings settings;
  if (const std::optional<int> status = parseCommandLine(argc, argv, settings)) return *status;
  return run(settings);
}
