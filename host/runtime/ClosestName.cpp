#include "ClosestName.h"

#include <algorithm>
#include <cctype>

namespace jhost {

namespace {

std::string lowered(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// Edits (insert, delete, change, swap of two neighbours) that turn `a` into `b`, when there are
// at most `bound` of them; bound + 1 when there are more. Only the cells within `bound` of the
// diagonal are computed, and a row whose every cell is over the bound ends the count, so a
// comparison costs the length times the bound, not the product of the lengths: a file of a
// thousand long names and hundreds of misspelt ones is answered at once.
class BoundedSlips {
 public:
  std::size_t count(const std::string& a, const std::string& b, std::size_t bound) {
    const std::size_t n = a.size(), m = b.size();
    const std::size_t over = bound + 1;
    if ((n > m ? n - m : m - n) > bound) return over;
    for (std::vector<std::size_t>* row : {&before_, &previous_, &current_}) row->assign(m + 2, over);
    for (std::size_t j = 0; j <= std::min(m, bound); ++j) previous_[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
      const std::size_t lo = i > bound ? i - bound : 1;
      const std::size_t hi = std::min(m, i + bound);
      // The cells just outside the band, which the next rows read.
      current_[lo - 1] = lo == 1 && i <= bound ? i : over;
      current_[hi + 1] = over;
      std::size_t rowLeast = current_[lo - 1];
      for (std::size_t j = lo; j <= hi; ++j) {
        const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
        std::size_t cell = std::min({previous_[j] + 1, current_[j - 1] + 1, previous_[j - 1] + change});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) cell = std::min(cell, before_[j - 2] + 1);
        current_[j] = std::min(cell, over);
        rowLeast = std::min(rowLeast, current_[j]);
      }
      if (rowLeast > bound) return over;
      std::swap(before_, previous_);
      std::swap(previous_, current_);
    }
    return std::min(previous_[m], over);
  }

 private:
  // Rows i - 2, i - 1 and i of the table, kept from one comparison to the next.
  std::vector<std::size_t> before_, previous_, current_;
};

}  // namespace

std::string closestName(const std::string& given, const std::vector<std::string>& names) {
  // Names are short; a given text far longer than any cannot be a slip of one and is not
  // compared (keeps a hostile file's huge key from costing more than a glance).
  constexpr std::size_t kLongest = 200;
  if (given.empty() || given.size() > kLongest) return "";
  const std::string key = lowered(given);
  BoundedSlips slips;
  std::string best;
  std::size_t bestSlips = 0;
  for (const std::string& name : names) {
    if (name == given || name.size() > kLongest) continue;
    // About one slip per three letters, and fewer than the nearest name found so far: a name
    // only as near as that one is not taken.
    std::size_t bound = std::max<std::size_t>(1, std::min(key.size(), name.size()) / 3);
    if (!best.empty()) {
      if (bestSlips == 0) break;
      bound = std::min(bound, bestSlips - 1);
    }
    const std::size_t count = slips.count(key, lowered(name), bound);
    if (count > bound) continue;
    best = name;
    bestSlips = count;
  }
  return best;
}

std::string didYouMean(const std::string& given, const std::vector<std::string>& names) {
  const std::string name = closestName(given, names);
  return name.empty() ? "" : " (did you mean '" + name + "'?)";
}

}  // namespace jhost
