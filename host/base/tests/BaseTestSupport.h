// Helpers for the object library's tests: catching the library's pointer exceptions, loopback
// socket pairs and telling when another thread is blocked waiting on a socket.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "JException.h"
#include "JSocket.h"

namespace jtest::base {

// Runs `action` and answers the message of the JException* it throws (deleting it), or an
// empty text when it throws none.
inline std::string thrownMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (JException* e) {
    std::string message = e->message();
    delete e;
    return message.empty() ? "(empty message)" : message;
  }
  return "";
}

// A connected loopback pair: `client` made by JSocket::connect, `server` by accept.
struct SocketPair {
  JSocket client;
  JSocket server;
};
SocketPair connectedPair();

// A number for the calling thread, never 0: a test publishes it to know its thread has started.
pid_t currentThreadId();

// Waits until thread `tid` sits in the library's socket wait (its only blocking call), or
// `timeout` passes; true when it did. A test uses it to be sure a call is really blocked before
// it closes the socket under it. The library counts the threads inside its wait; each test has
// just one thread that blocks on a socket at a time, the one it names here.
bool blockedInPoll(pid_t tid, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

}  // namespace jtest::base
