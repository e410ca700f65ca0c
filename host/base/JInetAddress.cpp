/*
 * Turns a host name, a numeric text or raw bytes into one address value, and that value back into
 * text or bytes. Parsing, resolving and printing are left to the platform layer; the constructors
 * keep the result as a family of 4 or 6 and a 16-byte buffer, of which IPv4 uses the first four.
 * The getters work from the stored fields, so they never resolve again.
 */
#include "JInetAddress.h"

#include <cstring>
#include <string>

#include "JException.h"
#include "platform/SocketPlatform.h"

namespace platform = jhost::platform;

JInetAddress::JInetAddress() : hostName_("0.0.0.0") {}

JInetAddress::JInetAddress(const JString& hostName) {
  const std::string name = hostName.str();
  if (name.empty()) throw new JException("cannot resolve host '': no host name given");
  family_ = platform::parseNumericAddress(name.c_str(), bytes_);
  if (family_ != 0) {
    hostName_ = hostName;
    return;
  }
  const platform::Resolved found = platform::resolve(name);
  if (found.family == 0) throw new JException("cannot resolve host '" + name + "': " + found.error);
  family_ = found.family;
  std::memcpy(bytes_, found.bytes, sizeof bytes_);
  hostName_ = found.canonicalName.empty() ? hostName : JString(found.canonicalName.c_str());
}

JInetAddress::JInetAddress(const JBlock& addressBytes) {
  const int size = addressBytes.size();
  if (size != 4 && size != 16) {
    throw new JException("JInetAddress: an address has 4 or 16 bytes, not " + std::to_string(size));
  }
  family_ = size == 4 ? 4 : 6;
  std::memcpy(bytes_, static_cast<char*>(addressBytes), static_cast<std::size_t>(size));
  // Comes last because the text is made from family_ and bytes_.
  hostName_ = getAddressJString();
}

JBlock JInetAddress::getAddrByJString(const JString& text) {
  unsigned char bytes[16];
  int family = platform::parseNumericAddress(text.c_str(), bytes);
  if (family == 0) throw new JException("'" + text.str() + "' is not a numeric IPv4 or IPv6 address");
  return JBlock::fromBytes(bytes, family == 4 ? 4 : 16);
}

JString JInetAddress::getHostName() const { return hostName_; }

JString JInetAddress::getAddressJString() const {
  return JString(platform::numericAddressText(family_, bytes_).c_str());
}

JBlock JInetAddress::getAddress() const { return JBlock::fromBytes(bytes_, family_ == 4 ? 4 : 16); }

const char* JInetAddress::className() const { return "JInetAddress"; }

JObject* JInetAddress::clone() const { return new JInetAddress(*this); }
