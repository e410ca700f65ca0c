// The system headers of the socket API and the two calls that differ between BSD sockets and
// Winsock for the address code shared by both (socket_address.cpp). Internal to the platform
// layer: this is the one place outside the per-system files that names a system.
#pragma once

#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace jhost::platform {

// Makes the socket library ready for use (Winsock's start-up; nothing on POSIX systems).
void ensureSocketsStarted();
// The resolver's reason for the getaddrinfo result `code`.
std::string resolverErrorText(int code);

}  // namespace jhost::platform
