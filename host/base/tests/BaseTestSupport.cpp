#include "BaseTestSupport.h"

#include <atomic>

#include "JServerSocket.h"
#include "JTestSupport.h"
#include "platform/SocketPlatform.h"

namespace platform = jhost::platform;

namespace jtest::base {

SocketPair connectedPair() {
  JServerSocket listener(JInetAddress(JString("127.0.0.1")), 0, 4);
  SocketPair pair;
  // Connecting before accept works on one thread because the listener's queue holds the finished
  // connection.
  pair.client = JSocket(JInetAddress(JString("127.0.0.1")), static_cast<unsigned short>(listener.localPort()), 1);
  if (!pair.client.connect()) throw new JException("loopback connect failed");
  if (!listener.accept(pair.server, 5000)) throw new JException("loopback accept timed out");
  return pair;
}

pid_t currentThreadId() {
  static std::atomic<pid_t> next{1};
  thread_local const pid_t id = next.fetch_add(1);
  return id;
}

bool blockedInPoll(pid_t tid, std::chrono::milliseconds timeout) {
  if (tid == 0) return false;
  return jtest::eventually([] { return platform::threadsWaiting() > 0; }, timeout);
}

}  // namespace jtest::base
