/*
 * Decides whether a request may be served. The constructor fixes the list of host:port names, and
 * check() holds the Host header and any Origin against it before it looks for the token. The token
 * may arrive in the query, in a header or in the cookie that cookie() writes and cookieValue()
 * reads back. A refusal carries its reason in the verdict.
 */
#include "AccessGuard.h"

#include <random>

namespace jhost {

namespace {

constexpr const char* kCookieName = "jhost_token";

// The value of cookie `name` in a Cookie header ("a=1; jhost_token=T"), "" when absent.
std::string cookieValue(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
    const std::size_t end = header.find(';', at);
    // For "a=1; jhost_token=T" the first pass cuts "a=1" and moves to index 4; the next skips the
    // space and cuts "jhost_token=T", whose '=' at 11 ends the name. Only the first '=' splits, so
    // a value may contain more of them.
    const std::string pair = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::size_t equals = pair.find('=');
    if (equals != std::string::npos && pair.compare(0, equals, name) == 0 && equals == name.size()) {
      return pair.substr(equals + 1);
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

}  // namespace

AccessGuard::AccessGuard(std::string token, const std::string& address, int port) : token_(std::move(token)) {
  const std::string p = ":" + std::to_string(port);
  hosts_ = {"127.0.0.1" + p, "localhost" + p, "[::1]" + p};
  const std::string given = (address.find(':') != std::string::npos ? "[" + address + "]" : address) + p;
  bool known = false;
  for (const std::string& h : hosts_) known = known || h == given;
  if (!known) hosts_.push_back(given);
}

std::string AccessGuard::randomToken() {
  std::random_device random;
  static const char* const kHex = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    const unsigned int word = random();
    // Four digits from the low 16 bits of each word, eight words: 32 characters.
    for (int nibble = 0; nibble < 4; ++nibble) token += kHex[(word >> (4 * nibble)) & 0xF];
  }
  return token;
}

std::string AccessGuard::cookie() const {
  return std::string(kCookieName) + "=" + token_ + "; HttpOnly; SameSite=Strict; Path=/";
}

bool AccessGuard::tokenMatches(const std::string& given) const {
  // The loop indexes token_ by the positions of `given`, so the lengths must agree first.
  if (given.size() != token_.size()) return false;
  unsigned char difference = 0;  // every character compared: the time tells nothing
  for (std::size_t i = 0; i < given.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ token_[i]);
  return difference == 0;
}

AccessGuard::Verdict AccessGuard::check(const Request& request) const {
  Verdict verdict;
  bool hostKnown = false;
  for (const std::string& h : hosts_) hostKnown = hostKnown || request.host == h;
  if (!hostKnown) {
    // A fourth entry exists only when the address given was not a loopback name, and it is then
    // the last.
    verdict.reason = "this server answers only to " + (hosts_.size() > 3 ? hosts_.back() : hosts_.front()) +
                     ": open the address jhost printed (to be opened by another name, serve it there: --view ADDRESS:PORT)";
    return verdict;
  }
  if (request.hasOrigin) {
    bool originKnown = false;
    for (const std::string& h : hosts_) originKnown = originKnown || request.origin == "http://" + h;
    if (!originKnown) {
      verdict.reason = "requests from other sites are refused: open the address jhost printed";
      return verdict;
    }
  }
  // The query goes first because only it asks for the cookie to be set.
  if (tokenMatches(request.queryToken)) {
    verdict.allowed = true;
    verdict.setCookie = true;
    return verdict;
  }
  if (tokenMatches(request.headerToken) || tokenMatches(cookieValue(request.cookie, kCookieName))) {
    verdict.allowed = true;
    return verdict;
  }
  verdict.reason = "no valid token: open the address jhost printed, with its token";
  return verdict;
}

}  // namespace jhost
