#include "ClosestName.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lowered(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// Edits (insert, delete, change, swap of two neighbours) that turn `a` into `b`.
std::size_t slips(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

std::string closestName(const std::string& given, const std::vector<std::string>& names) {
  // Names are short; a given text far longer than any cannot be a slip of one and is not
  // compared (keeps a hostile file's huge key from costing more than a glance).
  constexpr std::size_t kLongest = 200;
  if (given.empty() || given.size() > kLongest) return "";
  const std::string key = lowered(given);
  std::string best;
  std::size_t bestSlips = 0;
  for (const std::string& name : names) {
    if (name == given || name.size() > kLongest) continue;
    const std::size_t count = slips(key, lowered(name));
    const std::size_t allowed = std::max<std::size_t>(1, std::min(key.size(), name.size()) / 3);
    if (count > allowed) continue;
    if (best.empty() || count < bestSlips) {
      best = name;
      bestSlips = count;
    }
  }
  return best;
}

std::string didYouMean(const std::string& given, const std::vector<std::string>& names) {
  const std::string name = closestName(given, names);
  return name.empty() ? "" : " (did you mean '" + name + "'?)";
}
