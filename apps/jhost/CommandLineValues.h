// Checks of command-line values that say in plain words what was wrong and what to give instead.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace jhost {

// The number of seconds in `text`, or none when it is not a finite number above zero.
std::optional<double> positiveSeconds(const std::string& text);

// A check for an option taking seconds: refuses text that is not a number, zero, negative
// numbers, infinities and NaN.
CLI::Validator PositiveSeconds();

}  // namespace jhost
