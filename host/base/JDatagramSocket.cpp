#include "JDatagramSocket.h"

#include "JException.h"
#include "JSocketState.h"
#include "platform/SocketPlatform.h"

struct JDatagramSocket::Native {
  jplatform::SocketHandle socket = jplatform::kNoSocket;
  jplatform::SocketAddress to;
};

JDatagramSocket::JDatagramSocket(const JInetAddress& address, int port) : native_(std::make_unique<Native>()) {
  native_->to = socketAddressOf(address, static_cast<unsigned short>(port));
  text_ = jplatform::addressText(native_->to);
  native_->socket = jplatform::openDatagram(familyOf(address));
  if (native_->socket == jplatform::kNoSocket) {
    throw new JException("cannot make a UDP socket for " + text_ + ": " + jplatform::errorText(jplatform::lastError()));
  }
}

JDatagramSocket::~JDatagramSocket() { jplatform::closeSocket(native_->socket); }

JDatagramSocket::Sent JDatagramSocket::send(const void* data, int size, std::string* reason) {
  const jplatform::IoResult result =
      jplatform::sendDatagram(native_->socket, native_->to, static_cast<const char*>(data), size);
  if (result.status == jplatform::IoStatus::done) return Sent::whole;
  if (result.status == jplatform::IoStatus::wouldBlock) return Sent::noRoom;
  if (reason != nullptr) *reason = jplatform::errorText(result.error);
  return Sent::failed;
}
