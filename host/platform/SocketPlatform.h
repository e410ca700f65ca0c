// Internal to the object library: the operating system's TCP sockets behind one small interface,
// so that JSocket, JServerSocket, JInetAddress and the streams hold no OS call of their own.
// posix_socket.cpp implements it with BSD sockets, poll and an eventfd; win32_socket.cpp with
// Winsock 2, select and a loopback datagram socket as the wake-up. Not part of the host contract.
//
// Every socket made here is non-blocking. A blocking call of the library is a loop of a
// non-blocking attempt and wait(), which also watches the socket's wake-up: once signalled, a
// wake-up stays signalled, so every wait on it then and later returns at once.
//
// Error codes are the OS's own (errno, or WSAGetLastError on Windows): lastError() reads the
// code of the calling thread's last failed call, errorText() says it in words.
#pragma once

#include <cstdint>
#include <string>

namespace jhost::platform {

using SocketHandle = std::intptr_t;  // a descriptor, or a Winsock SOCKET
constexpr SocketHandle kNoSocket = -1;

// An IPv4 or IPv6 socket address with its port, held as the OS's own structure.
struct SocketAddress {
  alignas(8) unsigned char storage[128] = {};
  int length = 0;  // 0: no address
};

// ---- Addresses and names

// The socket address of `family` (4 or 6) address bytes (network order) and `port`.
SocketAddress socketAddress(int family, const unsigned char* bytes, unsigned short port);
// The port of a socket address, 0 when it holds none.
int portOf(const SocketAddress& address);
// "1.2.3.4:80" or "[::1]:80", for messages.
std::string addressText(const SocketAddress& address);

// Fills `bytes` (room for 16) from a numeric address text; answers the family (4 or 6), or 0
// when the text is no numeric address.
int parseNumericAddress(const char* text, unsigned char* bytes);
// The numeric text of `family` address bytes: dotted for IPv4.
std::string numericAddressText(int family, const unsigned char* bytes);

struct Resolved {
  int family = 0;  // 4 or 6; 0 when the name was not resolved
  unsigned char bytes[16] = {};
  std::string canonicalName;  // empty when the resolver gives none
  std::string error;          // the resolver's reason when family is 0
};
// Resolves a host name; IPv4 results are preferred over IPv6.
Resolved resolve(const std::string& hostName);

// ---- Sockets

int lastError();
std::string errorText(int code);

// A new non-blocking stream socket of `family` (4 or 6), not inherited by child processes.
// kNoSocket on failure (see lastError()).
SocketHandle openStream(int family);
void closeSocket(SocketHandle socket);
// Ends both directions at once, so the peer learns of it and pending waits on the socket end.
void shutdownBoth(SocketHandle socket);
// Best effort: a socket without it still works, only later.
void setNoDelay(SocketHandle socket);
// From now on a wait for readability on `socket` ends once `bytes` are there to read (or the
// stream ends or fails), not at the first byte; a read that does not wait still takes whatever
// is there. False, with nothing changed, where the system cannot do this (Windows).
bool setReadableAt(SocketHandle socket, int bytes);
int localPort(SocketHandle socket);
int remotePort(SocketHandle socket);

enum class ConnectStart { connected, inProgress, failed };
ConnectStart startConnect(SocketHandle socket, const SocketAddress& peer);
// After a wait for writability: whether the connection was made.
bool connectSucceeded(SocketHandle socket);

// Binds (an address in use by a listener elsewhere fails the bind) and listens. False on
// failure with `failedStep` set to "bind" or "listen" (see lastError()).
bool bindAndListen(SocketHandle socket, const SocketAddress& address, int backlog, const char** failedStep);
// The options bindAndListen gives a listener, for a socket another library binds: the port
// taken again while old connections linger, never shared with a second listener (no
// SO_REUSEPORT on POSIX; SO_EXCLUSIVEADDRUSE on Windows). Best effort.
void setExclusiveListenerOptions(SocketHandle socket);

enum class IoStatus { done, endOfStream, wouldBlock, failed };
struct IoResult {
  IoStatus status;
  int bytes;  // with done: how many
  int error;  // with failed: the OS code
};
IoResult receiveSome(SocketHandle socket, char* into, int capacity);
// Never raises a signal when the peer has gone: the write fails instead.
IoResult sendSome(SocketHandle socket, const char* data, int size);

// A new non-blocking datagram (UDP) socket of `family` (4 or 6), not inherited. kNoSocket on
// failure (see lastError()).
SocketHandle openDatagram(int family);
// Sends one datagram to `to`, never waiting: wouldBlock when the socket's buffer has no room.
IoResult sendDatagram(SocketHandle socket, const SocketAddress& to, const char* data, int size);
// Fixes the datagram socket's destination to `to`, so that the system finds the route once, not
// on every send. False on failure (see lastError()), the socket then as it was.
bool connectDatagram(SocketHandle socket, const SocketAddress& to);
// Sends one datagram to the destination connectDatagram fixed, never waiting, as sendDatagram
// does. A refusal the system reports for an earlier datagram (the destination's port closed
// then: ICMP port unreachable) is passed over and this datagram sent, as an unconnected send
// would have.
IoResult sendConnected(SocketHandle socket, const char* data, int size);

enum class AcceptStatus { accepted, wouldBlock, failed };
struct AcceptResult {
  AcceptStatus status;
  SocketHandle socket;  // with accepted: non-blocking, not inherited
  SocketAddress peer;
  int error;            // with failed
};
AcceptResult acceptOne(SocketHandle listener);

// ---- Waiting

// The wake-up of one socket: signalled once by close(), never reset.
using WakeHandle = std::intptr_t;
constexpr WakeHandle kNoWake = -1;
// Throws JException* when the OS has none to give.
WakeHandle makeWake();
void signalWake(WakeHandle wake);
void closeWake(WakeHandle wake);

enum class Direction { readable, writable };
enum class WaitResult { ready, woken, timedOut };
// Waits until `socket` is ready in `direction` (an error or hang-up counts as ready, so that
// the next call reports it), until `wake` is signalled (the wake-up wins when both are), or
// until `timeoutMs` passes (negative: no limit). kNoWake waits on the socket alone. Throws
// JException* when the wait itself fails.
WaitResult wait(SocketHandle socket, WakeHandle wake, Direction direction, int timeoutMs);

// How many threads are inside wait() right now. Tests use it to be sure a call really blocks
// before they close the socket under it.
int threadsWaiting();

}  // namespace jhost::platform
