/*
 * Runs a program to its end in one call; a failed start gives exit code -1 with the reason in err.
 */
#include "ChildProcess.h"

namespace jtest {

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout) {
  ChildProcess child(program, arguments);
  ProgramResult result;
  if (!child.started()) {
    result.err = child.startError();
    return result;
  }
  // Must come before out() and err(), which may be incomplete until the wait ends.
  result.exitCode = child.wait(timeout);
  result.out = child.out();
  result.err = child.err();
  return result;
}

}  // namespace jtest
