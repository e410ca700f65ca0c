#include "OscSender.h"

#include <lo/lo.h>

#include <utility>

#include "JComponent.h"
#include "JDebugScope.h"
#include "JException.h"
#include "JString.h"
#include "OscAddress.h"

OscSender::OscSender() = default;

OscSender::~OscSender() { stop(); }

void OscSender::setModuleName(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  moduleName_ = name;
}

void OscSender::stop() { lookup_.waitFor(); }

bool OscSender::lookingUp() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lookupVersion_ == version_ && version_ != 0 && !lookupDone_;
}

void OscSender::setDestination(const std::string& host, int port, const std::string& address) {
  const bool sameHost = host == host_ && version_ != 0;
  host_ = host;
  port_ = port;
  if (address != composer_.address()) composer_.setAddress(address);
  ++version_;
  sendFailing_ = false;
  // A numeric host needs no lookup; a new port for the same host keeps its resolved address.
  JInetAddress known;
  bool have = false;
  try {
    known = JInetAddress(JInetAddress::getAddrByJString(JString::fromStd(host)));
    have = true;
  } catch (JException* e) {
    JException::adopt(e);
  }
  if (!have && sameHost && socket_) {
    JInetAddress resolved;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      resolved = lookupAddress_;
    }
    known = resolved;
    have = true;
  }
  bool startLookup = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lookupVersion_ = version_;
    lookupHost_ = host;
    lookupDone_ = have;  // nothing for a lookup thread to do
    resultWaiting_ = false;
    // A lookup thread still running sees the new host before it ends.
    startLookup = !have && !lookupRunning_;
    if (startLookup) lookupRunning_ = true;
  }
  if (have) {
    useAddress(known);
    return;
  }
  socket_.reset();  // until the lookup ends, messages are dropped and counted
  targetText_ = host + ":" + std::to_string(port);
  if (!startLookup) return;
  lookup_.waitFor();  // one that has just ended
  lookup_ = JThread(this);
  lookup_.start();
}

void OscSender::useAddress(const JInetAddress& address) {
  targetText_ = host_ + ":" + std::to_string(port_);
  try {
    socket_ = std::make_unique<JDatagramSocket>(address, port_);
  } catch (JException* e) {
    socket_.reset();
    JComponent::debug(JException::adopt(e)->message() + "; messages are dropped and counted until another host or port is entered");
  }
}

void OscSender::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  JDebugScope scope(moduleName_);
  // Until the newest host asked for is looked up (or a numeric one made the lookup needless).
  while (!lookupDone_) {
    const std::uint64_t version = lookupVersion_;
    const std::string host = lookupHost_;
    lock.unlock();
    JInetAddress address;
    std::string failure;
    try {
      address = JInetAddress(JString::fromStd(host));
    } catch (JException* e) {
      failure = JException::adopt(e)->message();
    }
    lock.lock();
    if (version != lookupVersion_) continue;  // the host changed meanwhile
    if (!failure.empty()) {
      JComponent::debug("cannot resolve host '" + host + "' (" + failure +
                        "); messages are dropped and counted until another host or port is entered");
    } else {
      lookupAddress_ = address;
      resultWaiting_ = true;
    }
    lookupDone_ = true;
  }
  // Under the lock: a change after this starts a new thread, one before it was seen above.
  lookupRunning_ = false;
}

void OscSender::takeLookup() {
  JInetAddress address;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    resultWaiting_ = false;
    if (lookupVersion_ != version_) return;
    address = lookupAddress_;
  }
  useAddress(address);
}

OscTimeTag OscSender::now() {
  lo_timetag tag;
  lo_timetag_now(&tag);
  return OscTimeTag{tag.sec, tag.frac};
}

bool OscSender::send(const OscOutgoing& message) {
  if (resultWaiting_.load()) takeLookup();
  if (!socket_) {
    dropped_.fetch_add(1);
    return false;
  }
  const std::string_view datagram = compose(message);
  if (datagram.empty()) {
    dropped_.fetch_add(1);
    return false;
  }
  std::string reason;
  const JDatagramSocket::Sent sent = socket_->send(datagram.data(), static_cast<int>(datagram.size()), &reason);
  if (sent == JDatagramSocket::Sent::whole) {
    sent_.fetch_add(1);
    sendFailing_ = false;
    return true;
  }
  dropped_.fetch_add(1);
  sendFailures_.fetch_add(1);
  if (!sendFailing_) {
    sendFailing_ = true;
    JComponent::debug("cannot send to " + targetText_ + " (" +
                      (sent == JDatagramSocket::Sent::noRoom ? std::string("the system's send buffer is full") : reason) +
                      "); messages are dropped and counted until one goes out");
  }
  return false;
}

std::string_view OscSender::compose(const OscOutgoing& message) {
  if (message.kind == OscOutgoing::Kind::integer) return composer_.integer(message.input, message.value);
  if (!message.bundled) return composer_.tracker(message.figures);
  return composeBundle(message) ? std::string_view(bundle_) : std::string_view();
}

// A tracker message alone in a bundle stamped with its time, as liblo makes it.
bool OscSender::composeBundle(const OscOutgoing& message) {
  lo_message body = lo_message_new();
  if (body == nullptr) return false;
  for (float value : message.figures.values) lo_message_add_float(body, value);
  const std::string path = osc::sensorPath(composer_.address(), message.figures.sensor);
  lo_bundle bundle = lo_bundle_new(lo_timetag{message.stamp.seconds, message.stamp.fraction});
  if (bundle == nullptr || lo_bundle_add_message(bundle, path.c_str(), body) != 0) {
    lo_message_free(body);
    if (bundle != nullptr) lo_bundle_free(bundle);
    return false;
  }
  bundle_.resize(lo_bundle_length(bundle));
  size_t size = bundle_.size();
  const bool made = lo_bundle_serialise(bundle, bundle_.data(), &size) != nullptr;
  lo_bundle_free_recursive(bundle);  // and the message it holds
  bundle_.resize(size);
  return made;
}
