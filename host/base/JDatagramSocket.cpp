/*
 * Fixes the destination and opens the socket once, in the constructor, then makes each send a
 * single platform call whose status becomes a Sent value. The connected flag set at construction
 * picks the call, and send changes no member.
 */
#include "JDatagramSocket.h"

#include "JException.h"
#include "JSocketState.h"
#include "platform/SocketPlatform.h"

namespace platform = jhost::platform;

struct JDatagramSocket::Native {
  platform::SocketHandle socket = platform::kNoSocket;
  platform::SocketAddress to;
  // The socket is connected to `to`: the system found the route once. Otherwise (the system
  // would not connect it) each datagram names its destination, and a send says what is wrong.
  bool connected = false;
};

JDatagramSocket::JDatagramSocket(const JInetAddress& address, int port) : native_(std::make_unique<Native>()) {
  native_->to = jhost::socketAddressOf(address, static_cast<unsigned short>(port));
  // Set before the socket is opened, because the exception below names the destination with it.
  text_ = platform::addressText(native_->to);
  native_->socket = platform::openDatagram(jhost::familyOf(address));
  if (native_->socket == platform::kNoSocket) {
    // A throw here skips the destructor, so closeSocket never sees kNoSocket; the members already
    // built are still released.
    throw new JException("cannot make a UDP socket for " + text_ + ": " + platform::errorText(platform::lastError()));
  }
  native_->connected = platform::connectDatagram(native_->socket, native_->to);
}

JDatagramSocket::~JDatagramSocket() { platform::closeSocket(native_->socket); }

JDatagramSocket::Sent JDatagramSocket::send(const void* data, int size, std::string* reason) {
  const char* bytes = static_cast<const char*>(data);
  const platform::IoResult result = native_->connected
                                        ? platform::sendConnected(native_->socket, bytes, size)
                                        : platform::sendDatagram(native_->socket, native_->to, bytes, size);
  if (result.status == platform::IoStatus::done) return Sent::whole;
  if (result.status == platform::IoStatus::wouldBlock) return Sent::noRoom;
  // Only a failure writes the reason: after whole or noRoom the caller's string keeps its old
  // text.
  if (reason != nullptr) *reason = platform::errorText(result.error);
  return Sent::failed;
}
