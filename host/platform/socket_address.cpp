// Socket addresses and name resolution: the same calls on BSD sockets and Winsock.
#include <cstring>
#include <memory>

#include "SocketPlatform.h"
#include "SocketSystemHeaders.h"

namespace jhost::platform {

namespace {

// Reads the family from the header that sockaddr_in and sockaddr_in6 share. Callers test length
// for 0 first, because the family means something only in a filled address.
int familyOf(const SocketAddress& address) {
  return reinterpret_cast<const sockaddr*>(address.storage)->sa_family;
}

// Frees the whole list through its head. unique_ptr skips the deleter for a null pointer, so a
// lookup that found nothing frees nothing.
struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

// The address bytes are already in network order and are copied as they stand; only the port is
// converted, so 80 (0x0050) is stored as 00 50. Family 4 reads 4 bytes, any other value reads 16,
// and the caller's buffer must be that long.
SocketAddress socketAddress(int family, const unsigned char* bytes, unsigned short port) {
  SocketAddress out;
  if (family == 4) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(out.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    std::memcpy(&v4->sin_addr, bytes, 4);
    out.length = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(out.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    std::memcpy(&v6->sin6_addr, bytes, 16);
    out.length = sizeof *v6;
  }
  return out;
}

// Returns 0 both for an empty address and for a family that is neither IPv4 nor IPv6.
int portOf(const SocketAddress& address) {
  if (address.length == 0) return 0;
  if (familyOf(address) == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(address.storage)->sin_port);
  if (familyOf(address) == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(address.storage)->sin6_port);
  return 0;
}

std::string addressText(const SocketAddress& address) {
  if (address.length == 0) return "?";
  // Built by appending: gcc 12 at -O3 warns falsely about chains of string + on short texts.
  std::string text;
  if (familyOf(address) == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address.storage);
    text.append(numericAddressText(4, reinterpret_cast<const unsigned char*>(&v4->sin_addr)));
  } else {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address.storage);
    // IPv6 text contains colons itself, so the brackets keep the port apart: ::1 with port 4700
    // becomes [::1]:4700.
    text.append("[");
    text.append(numericAddressText(6, reinterpret_cast<const unsigned char*>(&v6->sin6_addr)));
    text.append("]");
  }
  text.append(":");
  text.append(std::to_string(portOf(address)));
  return text;
}

// Accepts numeric text only and looks up no names. The buffer needs room for 16 bytes, since the
// text decides which family is written.
int parseNumericAddress(const char* text, unsigned char* bytes) {
  ensureSocketsStarted();
  if (inet_pton(AF_INET, text, bytes) == 1) return 4;
  if (inet_pton(AF_INET6, text, bytes) == 1) return 6;
  return 0;
}

std::string numericAddressText(int family, const unsigned char* bytes) {
  ensureSocketsStarted();
  // Large enough for the longest text of either family with its terminator. The zero fill makes a
  // conversion that writes nothing come out as empty text.
  char text[INET6_ADDRSTRLEN] = {};
  // The prototype takes a non-const pointer on older MinGW headers; the bytes are only read.
  inet_ntop(family == 4 ? AF_INET : AF_INET6, const_cast<unsigned char*>(bytes), text, sizeof text);
  return text;
}

Resolved resolve(const std::string& hostName) {
  ensureSocketsStarted();
  Resolved result;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the list may repeat each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(hostName.c_str(), nullptr, &hints, &found);
  // Takes ownership before rc is tested, so every return frees the list. What the result keeps is
  // copied out before then.
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
  if (rc != 0) {
    result.error = resolverErrorText(rc);
    return result;
  }
  // IPv4 first: the peers we talk to listen there more often than on IPv6.
  const addrinfo* chosen = nullptr;
  for (const addrinfo* entry = found; entry != nullptr && chosen == nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET) chosen = entry;
  }
  for (const addrinfo* entry = found; entry != nullptr && chosen == nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET6) chosen = entry;
  }
  if (chosen == nullptr) {
    result.error = "no IPv4 or IPv6 address";
    return result;
  }
  if (chosen->ai_family == AF_INET) {
    result.family = 4;
    std::memcpy(result.bytes, &reinterpret_cast<const sockaddr_in*>(chosen->ai_addr)->sin_addr, 4);
  } else {
    result.family = 6;
    std::memcpy(result.bytes, &reinterpret_cast<const sockaddr_in6*>(chosen->ai_addr)->sin6_addr, 16);
  }
  // getaddrinfo puts the canonical name in the first entry only, so it is read from the head and
  // not from the chosen entry.
  if (found->ai_canonname != nullptr) result.canonicalName = found->ai_canonname;
  return result;
}

}  // namespace jhost::platform
