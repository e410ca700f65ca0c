#include "JhostProgram.h"

#include "ClosestName.h"

namespace jhost {

namespace {

const char* const kExitStatus =
    "Exit status: 0 success, 1 a run, check or listing that failed, 2 a usage error.";

// "--for", "-h", ... of one command, as a user types them.
std::vector<std::string> optionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

JhostProgram::JhostProgram(SignalStop& signals_, std::ostream& out_, std::ostream& err_)
    : signals(signals_), out(out_), err(err_), app_("jhost: runs graphs of data-flow modules") {
  app_.name("jhost");
  app_.require_subcommand(1);
  // Options are "--name" everywhere: on Windows CLI11 would also take "/name" for one, and so
  // read a graph or a folder given as "/path/..." as an unknown option.
  app_.allow_windows_style_options(false);
  app_.set_version_flag("--version", std::string("jhost ") + JHOST_VERSION);
  app_.footer(kExitStatus);
}

CLI::App* JhostProgram::addCommand(const std::string& name, const std::string& description,
                                   std::function<int()> run) {
  CLI::App* command = app_.add_subcommand(name, description);
  // Left over for main() to refuse with the option meant (CLI11 would only list them).
  command->allow_extras();
  command->footer(kExitStatus);
  commands_.emplace_back(command, std::move(run));
  return command;
}

int JhostProgram::usageError(const std::string& reason) {
  err << "jhost: " << reason << std::endl;
  return 2;
}

std::string JhostProgram::leftOver() const {
  for (const auto& [command, run] : commands_) {
    if (!command->parsed()) continue;
    const std::vector<std::string> extras = command->remaining();
    if (extras.empty()) return "";
    const std::string& first = extras.front();
    if (first.size() > 1 && first[0] == '-') {
      return "unknown option '" + first + "' for " + command->get_name() + didYouMean(first, optionNames(*command)) +
             "; its options are " + joined(optionNames(*command));
    }
    return "unexpected argument '" + first + "' for " + command->get_name();
  }
  return "";
}

int JhostProgram::main(int argc, const char* const* argv) {
  if (argc < 2) {
    err << app_.help();
    return 2;
  }
  const std::string first = argv[1];
  std::vector<std::string> names;
  for (const auto& [command, run] : commands_) names.push_back(command->get_name());
  if (first.empty() || first[0] != '-') {
    bool known = false;
    for (const std::string& name : names) known = known || name == first;
    if (!known) {
      return usageError("unknown command '" + first + "'" + didYouMean(first, names) + "; the commands are " +
                        joined(names));
    }
  } else if (first != "--") {
    const std::vector<std::string> options = optionNames(app_);
    bool known = false;
    for (const std::string& name : options) known = known || name == first;
    if (!known) {
      return usageError("unknown option '" + first + "'" + didYouMean(first, options) +
                        "; give a command first: " + joined(names));
    }
  }

  try {
    app_.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app_.exit(e, out, err);  // --help or --version
  } catch (const CLI::ParseError& e) {
    // An unknown option explains more than what went missing because of it.
    const std::string extra = leftOver();
    return usageError(extra.empty() ? e.what() : extra);
  }
  const std::string extra = leftOver();
  if (!extra.empty()) return usageError(extra);
  for (const auto& [command, run] : commands_) {
    if (command->parsed()) return run();
  }
  return usageError("no command given");  // not reached: one command is required
}

}  // namespace jhost
