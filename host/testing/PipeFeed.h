// A stream of bytes a test makes and writes, which the code under test opens as a byte source
// (JSerialPort::byteSource(path())) and reads as it would read a serial line: on Windows a named
// pipe, whose reads are the same overlapped reads as a COM port's, for the tests that a system
// without pseudo-terminals cannot run on one. Where pseudo-terminals exist (POSIX) the tests use
// those, supported() is false, and making one throws. Every wait has a deadline.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace jtest {

class PipeFeed {
 public:
  // Makes the pipe. Throws std::runtime_error when the system gives none.
  PipeFeed();
  ~PipeFeed();
  PipeFeed(const PipeFeed&) = delete;
  PipeFeed& operator=(const PipeFeed&) = delete;

  static bool supported();

  // What the reader opens, once.
  const std::string& path() const;
  // Once the reader has opened path(): writes all of `bytes`; false when they did not all go
  // within `timeout`, or no reader has the pipe open.
  bool write(const std::string& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Ends the stream: the reader sees the far end gone.
  void close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace jtest
