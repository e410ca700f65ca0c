#include "CommandLineValues.h"

#include <charconv>
#include <cmath>

namespace jhost {

std::optional<double> positiveSeconds(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars accepts "inf" and "nan", hence the isfinite test; comparing `stop` with `end`
  // refuses trailing text such as "2.5s".
  if (error != std::errc() || stop != end || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

CLI::Validator PositiveSeconds() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // CLI11 takes an empty string as acceptance and anything else as the error message.
        if (positiveSeconds(text)) return "";
        return "'" + text + "' is not a finite number of seconds above zero (give one such as 2.5)";
      },
      "");
}

}  // namespace jhost
