// A pseudo-terminal made by a test, standing for a serial device: the code under test opens
// slavePath() as it would open /dev/ttyUSB0, and the test plays the device at the far end (the
// master). Every wait has a deadline. Where the system has no pseudo-terminals (Windows),
// supported() is false and the tests that need one skip.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace jtest {

// The line settings as the far end sees them (tcgetattr on the master).
struct LineSettingsSeen {
  int inputBaud = 0;
  int outputBaud = 0;
  int dataBits = 0;
  char parity = '?';  // 'N', 'E' or 'O'
  int stopBits = 0;
  bool rtsCts = false;
  bool xonXoff = false;
  // No echo, no line editing, no signals, no CR/LF translation in either direction.
  bool raw = false;
};

class PseudoTerminal {
 public:
  // Opens a new pair. Throws std::runtime_error when supported() but the OS gives none.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  static bool supported();

  const std::string& slavePath() const;
  // Writes all of `bytes` at the far end; false when they did not all go within `timeout`.
  bool write(const std::string& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads at the far end until `count` bytes came or `timeout` passed; answers what came.
  std::string read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads what comes until nothing more arrives for `quiet`, or `timeout` passes.
  std::string readUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);
  LineSettingsSeen settings() const;
  // Closes the far end: the device is gone for whoever holds the slave.
  void closeFarEnd();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace jtest
