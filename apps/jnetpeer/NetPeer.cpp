/*
 * Listens on a port, gives each accepted connection a Client object and routes sends and waits to
 * it by id. One acceptor thread adds clients and clears away ended ones, while callers on other
 * threads look them up. mutex_ guards the client map and the started and stopping flags, and
 * changed_ announces changes to them. Joins and waits on clients happen outside that lock, since
 * the threads being waited for may need it to finish.
 */
#include "NetPeer.h"

#include <algorithm>

#include "JException.h"
#include "JInetAddress.h"
#include "JServerSocket.h"
#include "NetPeerClient.h"
#include "JSocket.h"
#include "JThread.h"

namespace jnetpeer {

namespace {

// Brings options into range instead of rejecting them: 300 channels become 255, and a window or
// queue limit of 0 becomes 1, so that at least one message can be queued and sent.
PeerOptions sane(PeerOptions options) {
  options.channels = std::clamp(options.channels, 0, 255);
  options.window = std::max(options.window, 1);
  options.maxQueuedMessages = std::max<std::size_t>(options.maxQueuedMessages, 1);
  return options;
}

// The encoded message for `bytes` in `form`, or an empty string when the form cannot carry them.
std::string encodeFor(unsigned char channel, const std::string& bytes, PayloadForm form) {
  // send reads an empty result as refused. The automatic form takes text when the bytes fit it and
  // otherwise falls through to typed bytes, so it fails just when the bytes fit neither.
  switch (form) {
    case PayloadForm::automatic:
      if (fitsText(bytes)) return encodeText(channel, bytes);
      [[fallthrough]];
    case PayloadForm::typedBytes:
      if (bytes.size() > kMaxTypedCount) return {};
      return encodeTyped(channel, kTypedBytes, bytes);
    case PayloadForm::typedBlock:
      if (bytes.size() > kMaxTypedCount) return {};
      return encodeTyped(channel, kTypedBlock, bytes);
    case PayloadForm::text:
      if (!fitsText(bytes)) return {};
      return encodeText(channel, bytes);
  }
  return {};
}

}  // namespace

NetPeer::NetPeer(PeerOptions options)
    : options_(sane(std::move(options))), counters_(std::make_unique<Counters>()) {}

NetPeer::~NetPeer() { stop(); }

void NetPeer::setMessageHandler(MessageHandler handler) { onMessage_ = std::move(handler); }

// clientEnded reads the handler without taking the lock, so it has to be set before start.
void NetPeer::setClientHandler(ClientHandler handler) { onClient_ = std::move(handler); }

int NetPeer::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second start returns the port already in use. stop leaves started_ set, so a stopped peer is
  // not started again by this call. If opening the server socket throws, started_ is still false
  // and start can be tried again.
  if (started_) return port_;
  const JInetAddress bindAddress{JString::fromStd(options_.bindAddress)};
  server_ = std::make_unique<JServerSocket>(bindAddress,
                                            static_cast<unsigned short>(options_.port));
  // Asked of the socket because a requested port of 0 lets the system choose one.
  port_ = server_->localPort();
  acceptor_ = std::make_unique<FunctionRunnable>([this] { acceptLoop(); });
  acceptThread_ = std::make_unique<JThread>(acceptor_.get());
  acceptThread_->start();
  started_ = true;
  return port_;
}

void NetPeer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Makes stop harmless before start and when repeated, as when the destructor follows an
    // explicit stop. A second caller returns at once and does not wait for the first to finish.
    if (!started_ || stopping_) return;
    stopping_ = true;
  }
  // stopping_ is set before the socket closes, so the acceptor can tell a shutdown from a failed
  // accept. The notification ends its pause after a failure, and the close ends a pending accept.
  // The lock is free here because the acceptor needs it on its way out.
  changed_.notify_all();
  server_->close();
  acceptThread_->waitFor();
  // No client is added once the acceptor has ended, so the map is final here.
  std::map<int, std::shared_ptr<Client>> clients;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    clients.swap(clients_);
  }
  // What is owed (acknowledgements, echoes, messages the window lets out) still goes out,
  // briefly, so that a client does not count as lost a message that the peer took in.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  // The 200 ms are shared by all clients: if the first needs 150, the second has 50 left, and once
  // they are used up the rest are not waited for.
  for (auto& [id, client] : clients) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() > 0) client->waitUntilFlushed(left);
  }
  // All clients are told to end before the first join, so they wind down side by side rather than
  // one after another.
  for (auto& [id, client] : clients) client->end("peer stopped");
  for (auto& [id, client] : clients) client->join();
}

bool NetPeer::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_ && !stopping_;
}

int NetPeer::port() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_;
}

void NetPeer::acceptLoop() {
  for (;;) {
    JSocket socket;
    try {
      socket = server_->accept();
    } catch (JException* e) {
      JException::adopt(e);
      std::unique_lock<std::mutex> lock(mutex_);
      if (stopping_) return;
      // Out of descriptors or a like failure: try again shortly rather than spin.
      changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopping_; });
      if (stopping_) return;
      continue;
    }
    // Ended clients are cleared away when the next connection arrives, so until then they remain
    // in the map.
    reapEnded();
    addClient(socket);
  }
}

void NetPeer::addClient(const JSocket& socket) {
  std::shared_ptr<Client> client;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stop may have begun between the accept and this lock. Its socket is closed here, as no
    // client will own it.
    if (stopping_) {
      JSocket(socket).close();
      return;
    }
    client = std::make_shared<Client>(*this, nextClientId_++, socket);
    // Registered and counted before its start, so the client can be found by id as soon as it
    // runs. A failed start takes it out of the map and the active count again; clientsAccepted
    // keeps counting it.
    clients_[client->id] = client;
    ++counters_->clientsAccepted;
    ++counters_->clientsActive;
  }
  changed_.notify_all();
  try {
    client->start();
  } catch (JException* e) {
    client->end(JException::adopt(e)->message());
    std::lock_guard<std::mutex> lock(mutex_);
    --counters_->clientsActive;
    clients_.erase(client->id);
  }
}

void NetPeer::clientEnded(Client& client, const std::string& reason) {
  {
    // The client stays in the map, since removing and joining it is left to reapEnded or stop. The
    // lock is released before the handler runs, so the handler may call methods that take it, such
    // as send or clients.
    std::lock_guard<std::mutex> lock(mutex_);
    --counters_->clientsActive;
  }
  changed_.notify_all();
  if (onClient_) onClient_(PeerClientEvent{client.id, false, client.remote, reason});
}

void NetPeer::reapEnded() {
  std::vector<std::shared_ptr<Client>> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
      if (it->second->finished()) {
        ended.push_back(it->second);
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined after the lock is released, so a slow ending does not block senders. A caller that got
  // the client from findClient still shares ownership and can go on using it.
  for (auto& client : ended) client->join();
}

std::shared_ptr<NetPeer::Client> NetPeer::findClient(int client) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = clients_.find(client);
  return it == clients_.end() ? nullptr : it->second;
}

SendResult NetPeer::send(int client, int channel, const std::string& bytes, PayloadForm form,
                          std::chrono::milliseconds timeout) {
  // Channel and form are checked before the client is looked up, so a bad channel is refused even
  // for an unknown id. The limit is 1 to 255, whatever number of channels the options name.
  if (channel < 1 || channel > 255) return SendResult::refused;
  std::string message = encodeFor(static_cast<unsigned char>(channel), bytes, form);
  if (message.empty()) return SendResult::refused;
  std::shared_ptr<Client> target = findClient(client);
  if (!target) return SendResult::noSuchClient;
  // The shared pointer keeps the target alive if it is reaped meanwhile, and a wait for room in
  // its queue does not hold the peer's lock.
  return target->enqueue(std::move(message), timeout, true);
}

int NetPeer::sendToAll(int channel, const std::string& bytes, PayloadForm form,
                        std::chrono::milliseconds timeout) {
  int queued = 0;
  // Works on a copy of the ids. Each client gets the full timeout in turn, so three clients at 2
  // seconds each can take up to 6. A client that goes away in between is just not counted.
  for (int id : clients()) {
    if (send(id, channel, bytes, form, timeout) == SendResult::queued) ++queued;
  }
  return queued;
}

bool NetPeer::waitUntilAcknowledged(int client, std::chrono::milliseconds timeout) {
  std::shared_ptr<Client> target = findClient(client);
  return target && target->waitUntilIdle(timeout);
}

bool NetPeer::waitForClients(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Uses the active count and not the size of the map, which can still hold ended clients. A count
  // of 0 is met at once.
  return changed_.wait_for(lock, timeout,
                           [&] { return counters_->clientsActive.load() >= count; });
}

std::vector<int> NetPeer::clients() const {
  std::vector<std::shared_ptr<Client>> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, client] : clients_) all.push_back(client);
  }
  // Ended clients that are not yet reaped are left out. The ids come in ascending order, which is
  // the order of acceptance.
  std::vector<int> ids;
  for (const auto& client : all) {
    if (!client->isEnded()) ids.push_back(client->id);
  }
  return ids;
}

int NetPeer::inFlight(int client) const {
  std::shared_ptr<Client> target = findClient(client);
  return target ? target->inFlight() : 0;
}

PeerCounters NetPeer::counters() const {
  // The values are read one after another without the lock, so under traffic they may belong to
  // slightly different moments.
  const Counters& c = *counters_;
  PeerCounters snapshot;
  snapshot.clientsAccepted = c.clientsAccepted;
  snapshot.clientsActive = c.clientsActive;
  snapshot.protocolErrors = c.protocolErrors;
  snapshot.messagesReceived = c.messagesReceived;
  snapshot.payloadBytesReceived = c.payloadBytesReceived;
  snapshot.acksSent = c.acksSent;
  snapshot.messagesSent = c.messagesSent;
  snapshot.acksReceived = c.acksReceived;
  snapshot.strayAcks = c.strayAcks;
  snapshot.echoesDropped = c.echoesDropped;
  snapshot.sendFailures = c.sendFailures;
  return snapshot;
}

}  // namespace jnetpeer
