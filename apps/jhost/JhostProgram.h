// The jhost program: a CLI11 app to which each command adds itself, and the run of the command
// the user chose.
//
// A command lives in its own file (RunCommand.cpp, ClassesCommand.cpp, ...) with one function
//   void addXxxCommand(JhostProgram& program);
// that calls addCommand() and declares its options on the subcommand returned. main.cpp calls
// those functions in the order the help lists them.
//
// Threads: everything here runs on the main thread.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

namespace jhost {

class SignalStop;
class JhostProgram {
 public:
  JhostProgram(SignalStop& signals, std::ostream& out, std::ostream& err);
  JhostProgram(const JhostProgram&) = delete;
  JhostProgram& operator=(const JhostProgram&) = delete;

  // Adds the subcommand `name`; `run` is called when it is the one given, once the whole command
  // line has parsed, and returns the process's exit code.
  CLI::App* addCommand(const std::string& name, const std::string& description, std::function<int()> run);

  // Parses the command line and runs the chosen command; returns the exit code: the command's,
  // or 2 for a usage error (no command, an unknown one, an unknown option, a bad value), which
  // is one line on `err` (no arguments at all: the usage).
  int main(int argc, const char* const* argv);

  SignalStop& signals;
  std::ostream& out;
  std::ostream& err;

 private:
  int usageError(const std::string& reason);
  // The refusal of what the chosen command left unparsed, or empty.
  std::string leftOver() const;

  CLI::App app_;
  std::vector<std::pair<CLI::App*, std::function<int()>>> commands_;
};

}  // namespace jhost
