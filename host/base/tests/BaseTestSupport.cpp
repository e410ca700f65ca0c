#include "BaseTestSupport.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "JTestSupport.h"

namespace jbasetest {

SocketPair connectedPair() {
  JServerSocket listener(JInetAddress(JString("127.0.0.1")), 0, 4);
  SocketPair pair;
  pair.client = JSocket(JInetAddress(JString("127.0.0.1")), static_cast<unsigned short>(listener.localPort()), 1);
  if (!pair.client.connect()) throw new JException("loopback connect failed");
  if (!listener.accept(pair.server, 5000)) throw new JException("loopback accept timed out");
  return pair;
}

pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

namespace {

constexpr long kUnknown = -2;

// The number of the system call thread `tid` is in: -1 while it runs, kUnknown where the kernel
// does not tell.
long currentSyscall(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  if (!(file >> number)) return kUnknown;
  return number;
}

// Where the system call is not shown, a sleeping thread is the best sign there is.
bool isSleeping(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(file, line);
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

bool isPollCall(long number) {
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
#ifdef SYS_ppoll
  if (number == SYS_ppoll) return true;
#endif
  return false;
}

}  // namespace

bool blockedInPoll(pid_t tid, std::chrono::milliseconds timeout) {
  return jtest::eventually(
      [tid] {
        long number = currentSyscall(tid);
        return number == kUnknown ? isSleeping(tid) : isPollCall(number);
      },
      timeout);
}

}  // namespace jbasetest
