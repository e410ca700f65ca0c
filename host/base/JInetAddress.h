// JInetAddress: an IPv4 or IPv6 host address, a plain value.
#pragma once

#include "JBlock.h"
#include "JObject.h"
#include "JString.h"

class JInetAddress : public JObject {
 public:
  // The unspecified IPv4 address 0.0.0.0.
  JInetAddress();
  // Resolves `hostName` (a name or a numeric address); IPv4 results are preferred. Throws
  // JException* naming the host and the resolver's reason when it cannot be resolved.
  explicit JInetAddress(const JString& hostName);
  // From address bytes: 4 (IPv4) or 16 (IPv6), network order. Throws JException* otherwise.
  explicit JInetAddress(const JBlock& addressBytes);

  // The address bytes of a numeric address text (dotted IPv4 or IPv6). Throws JException* when
  // the text is not a numeric address.
  static JBlock getAddrByJString(const JString& text);

  // The name the address was resolved from (the resolver's canonical name where it gives one);
  // for an address built from bytes, the numeric text.
  JString getHostName() const;
  // The numeric text: dotted for IPv4.
  JString getAddressJString() const;
  // The address bytes, network order.
  JBlock getAddress() const;
  bool isIPv6() const { return family_ == 6; }

  const char* className() const override;
  JObject* clone() const override;

 private:
  int family_ = 4;
  unsigned char bytes_[16] = {};
  JString hostName_;
};
