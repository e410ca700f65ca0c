#include "JhostProgram.h"

JhostProgram::JhostProgram(SignalStop& signals_, std::ostream& out_, std::ostream& err_)
    : signals(signals_), out(out_), err(err_), app_("jhost: runs graphs of data-flow modules") {
  app_.require_subcommand(1);
  // Options are "--name" everywhere: on Windows CLI11 would also take "/name" for one, and so
  // read a graph or a folder given as "/path/..." as an unknown option.
  app_.allow_windows_style_options(false);
}

CLI::App* JhostProgram::addCommand(const std::string& name, const std::string& description,
                                   std::function<int()> run) {
  CLI::App* command = app_.add_subcommand(name, description);
  commands_.emplace_back(command, std::move(run));
  return command;
}

int JhostProgram::main(int argc, const char* const* argv) {
  try {
    app_.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app_.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    err << "jhost: " << e.what() << "\n";
    return 2;
  }
  for (const auto& [command, run] : commands_) {
    if (command->parsed()) return run();
  }
  return 2;  // not reached: one subcommand is required
}
