// Windows has no pseudo-terminals: supported() is false and the tests that need one skip.
#include <stdexcept>

#include "PseudoTerminal.h"

namespace jtest {

// Needed only to make the type complete: the constructor throws, so no PseudoTerminal ever exists
// and the member functions that read state_ are never reached on a live object.
struct PseudoTerminal::State {
  std::string slavePath;
};

PseudoTerminal::PseudoTerminal() : state_(std::make_unique<State>()) {
  throw std::runtime_error("this system has no pseudo-terminals");
}
// Defaulted here rather than in the class, because destroying state_ needs the full definition of
// State.
PseudoTerminal::~PseudoTerminal() = default;
bool PseudoTerminal::supported() { return false; }
const std::string& PseudoTerminal::slavePath() const { return state_->slavePath; }
bool PseudoTerminal::write(const std::string&, std::chrono::milliseconds) { return false; }
std::string PseudoTerminal::read(std::size_t, std::chrono::milliseconds) { return {}; }
std::string PseudoTerminal::readUntilQuiet(std::chrono::milliseconds, std::chrono::milliseconds) { return {}; }
LineSettingsSeen PseudoTerminal::settings() const { return {}; }
void PseudoTerminal::closeFarEnd() {}

}  // namespace jtest
