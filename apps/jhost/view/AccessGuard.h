// AccessGuard: who may ask the live view or the editor anything.
//
// The editor can open serial ports, connect anywhere and write files, so a page that another
// site, or another user of the network, could reach would be a remote control. Every request,
// the page and its event stream included, must
//   - carry the token printed with the address: the cookie jhost_token that a request with the
//     right ?token=T sets, or ?token=T itself, or the header X-Jhost-Token;
//   - name this server in its Host header (127.0.0.1:PORT, localhost:PORT, [::1]:PORT or the
//     address given), so that a rebound DNS name gets nothing; a server on every address
//     (0.0.0.0) still answers only to those names, so it is opened by the address it was given;
//   - when it has an Origin header, come from a page of this server (http:// + one of those).
// Anything else gets 403 with a text that names the fix, and changes nothing.
//
// Threads: any; nothing changes after construction.
#pragma once

#include <string>
#include <vector>

namespace jhost {

class AccessGuard {
 public:
  // `address` is the address served ("127.0.0.1", "::1", "192.168.1.5"), `port` the bound port.
  AccessGuard(std::string token, const std::string& address, int port);

  // 32 random hex characters.
  static std::string randomToken();

  struct Request {
    std::string host;        // the Host header, "" when absent
    bool hasOrigin = false;
    std::string origin;
    std::string cookie;      // the Cookie header
    std::string queryToken;  // ?token=
    std::string headerToken; // X-Jhost-Token
  };
  struct Verdict {
    bool allowed = false;
    bool setCookie = false;  // the token came in the query: give the cookie
    std::string reason;      // why not, for the 403's text
  };
  Verdict check(const Request& request) const;

  const std::string& token() const { return token_; }
  // The Set-Cookie value.
  std::string cookie() const;
  // The hosts the Host header may name.
  const std::vector<std::string>& hosts() const { return hosts_; }

 private:
  bool tokenMatches(const std::string& given) const;

  std::string token_;
  std::vector<std::string> hosts_;
};

}  // namespace jhost
