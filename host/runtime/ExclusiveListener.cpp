/*
 * Passes a socket on to the platform layer for its options, and finds out why a port is refused by
 * opening a listener there itself.
 */
#include "ExclusiveListener.h"

#include "JException.h"
#include "JInetAddress.h"
#include "JServerSocket.h"
#include "platform/SocketPlatform.h"

namespace jhost {

void prepareExclusiveListener(std::intptr_t socket) { platform::setExclusiveListenerOptions(socket); }

std::string listenRefusal(const std::string& address, int port) {
  try {
    JServerSocket probe(JInetAddress(JString::fromStd(address)), static_cast<unsigned short>(port));
    probe.close();
    return "";
  } catch (JException* e) {
    const std::string message = JException::adopt(e)->message();
    // Recognised by the message's wording alone: were that text to change, a busy port would get
    // the raw message.
    if (message.find("in use") != std::string::npos) return "port " + std::to_string(port) + " is in use";
    return message;
  }
}

}  // namespace jhost
