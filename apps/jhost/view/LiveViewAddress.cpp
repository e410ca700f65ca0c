/*
 * Splits the text given to --view into host and port, refusing what does not fit with the accepted
 * form in the message.
 */
#include <cctype>

#include "LiveView.h"

namespace jhost {

void parseViewAddress(const std::string& where, std::string* address, int* port) {
  const auto refuse = [&where] {
    return LiveViewError("--view: '" + where + "' is not PORT or ADDRESS:PORT (such as 4800 or 0.0.0.0:4800)");
  };
  std::string portText = where;
  *address = "127.0.0.1";
  // The last colon separates the port: "[::1]:4800" gives "::1" and 4800.
  const std::size_t colon = where.rfind(':');
  if (colon != std::string::npos) {
    std::string host = where.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) throw refuse();
    *address = host;
    portText = where.substr(colon + 1);
  }
  // Five digits at most keep stoi in range; 70000 gets as far as the limit below.
  if (portText.empty() || portText.size() > 5) throw refuse();
  for (const char c : portText) {
    if (!std::isdigit(static_cast<unsigned char>(c))) throw refuse();
  }
  *port = std::stoi(portText);
  if (*port > 65535) throw LiveViewError("--view: port " + portText + " is beyond 65535");
}

}  // namespace jhost
