/*
 * Checks the address setting and builds from it the paths that messages are sent to.
 * addressProblem() returns the first problem it finds as a sentence for the user; the two path
 * functions only append, and rely on an address that has passed the check.
 */
#include "OscAddress.h"

#include <cstring>

namespace osc {

namespace {

constexpr std::size_t maxAddressLength = 200;

// strchr also finds the terminating zero, so '\0' has to be ruled out first.
bool isPatternCharacter(char c) { return c != '\0' && std::strchr(" #*,?[]{}", c) != nullptr; }

}  // namespace

std::string addressProblem(const std::string& address) {
  const std::string fix = "; enter one like \"/tracker\" or \"/stage/left\"";
  if (address.empty() || address[0] != '/') return "an OSC address starts with '/'" + fix;
  if (address.size() > maxAddressLength) {
    return "an address of " + std::to_string(address.size()) + " characters is too long (at most " +
           std::to_string(maxAddressLength) + ")" + fix;
  }
  // A lone "/" passes the first test and is refused here.
  if (address.back() == '/') return "the address ends in '/' (the module adds its own parts)" + fix;
  if (address.find("//") != std::string::npos) return "the address has an empty part ('//')" + fix;
  for (char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) return "the address holds a space or a non-printable byte" + fix;
    if (isPatternCharacter(c)) {
      return std::string("the address holds '") + c + "', which OSC reserves for patterns" + fix;
    }
  }
  return {};
}

std::string sensorPath(const std::string& address, int sensor) {
  // Index 0 under "/tracker" gives "/tracker/1", whereas integerPath() keeps its index: input 0
  // gives "/tracker/int-0".
  return address + "/" + std::to_string(sensor + 1);
}

std::string integerPath(const std::string& address, int input) {
  return address + "/int-" + std::to_string(input);
}

}  // namespace osc
