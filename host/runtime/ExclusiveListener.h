// For a listening socket that a library other than the host's binds (the HTTP server of the
// live view and the editor): the options that make its port its own, and why a bind failed.
//
// A port is never shared: a second program asking for a port in use is refused, so no other
// program (or user of the machine) can answer for the first. Threads: any.
#pragma once

#include <cstdint>
#include <string>

namespace jhost {

// Sets the listener options of `socket` (a descriptor or a Winsock SOCKET), before its bind.
void prepareExclusiveListener(std::intptr_t socket);

// Why `address`:`port` cannot be listened on: "port 4800 is in use" when another listener has
// it, else the system's reason; "" when it can (the probe listener is closed again at once).
std::string listenRefusal(const std::string& address, int port);

}  // namespace jhost
