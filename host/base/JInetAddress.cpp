#include "JInetAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "JException.h"

namespace {

// Fills `bytes` from a numeric text; answers the family (4 or 6), or 0 when it is no address.
int parseNumeric(const char* text, unsigned char* bytes) {
  if (inet_pton(AF_INET, text, bytes) == 1) return 4;
  if (inet_pton(AF_INET6, text, bytes) == 1) return 6;
  return 0;
}

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

JInetAddress::JInetAddress() : hostName_("0.0.0.0") {}

JInetAddress::JInetAddress(const JString& hostName) {
  const std::string name = hostName.str();
  if (name.empty()) throw new JException("cannot resolve host '': no host name given");
  family_ = parseNumeric(name.c_str(), bytes_);
  if (family_ != 0) {
    hostName_ = hostName;
    return;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
  if (rc != 0) {
    std::string reason = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    throw new JException("cannot resolve host '" + name + "': " + reason);
  }
  // IPv4 first: the peers we talk to listen there more often than on IPv6.
  const addrinfo* chosen = nullptr;
  for (const addrinfo* entry = found; entry != nullptr && chosen == nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET) chosen = entry;
  }
  for (const addrinfo* entry = found; entry != nullptr && chosen == nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET6) chosen = entry;
  }
  if (chosen == nullptr) throw new JException("cannot resolve host '" + name + "': no IPv4 or IPv6 address");
  if (chosen->ai_family == AF_INET) {
    family_ = 4;
    std::memcpy(bytes_, &reinterpret_cast<const sockaddr_in*>(chosen->ai_addr)->sin_addr, 4);
  } else {
    family_ = 6;
    std::memcpy(bytes_, &reinterpret_cast<const sockaddr_in6*>(chosen->ai_addr)->sin6_addr, 16);
  }
  const char* canonical = found->ai_canonname;
  hostName_ = canonical != nullptr && *canonical != 0 ? JString(canonical) : hostName;
}

JInetAddress::JInetAddress(const JBlock& addressBytes) {
  const int size = addressBytes.size();
  if (size != 4 && size != 16) {
    throw new JException("JInetAddress: an address has 4 or 16 bytes, not " + std::to_string(size));
  }
  family_ = size == 4 ? 4 : 6;
  std::memcpy(bytes_, static_cast<char*>(addressBytes), static_cast<std::size_t>(size));
  hostName_ = getAddressJString();
}

JBlock JInetAddress::getAddrByJString(const JString& text) {
  unsigned char bytes[16];
  int family = parseNumeric(text.c_str(), bytes);
  if (family == 0) throw new JException("'" + text.str() + "' is not a numeric IPv4 or IPv6 address");
  return JBlock::fromBytes(bytes, family == 4 ? 4 : 16);
}

JString JInetAddress::getHostName() const { return hostName_; }

JString JInetAddress::getAddressJString() const {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family_ == 4 ? AF_INET : AF_INET6, bytes_, text, sizeof text);
  return JString(text);
}

JBlock JInetAddress::getAddress() const { return JBlock::fromBytes(bytes_, family_ == 4 ? 4 : 16); }

const char* JInetAddress::className() const { return "JInetAddress"; }

JObject* JInetAddress::clone() const { return new JInetAddress(*this); }
