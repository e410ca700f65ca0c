#include "ClosestName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

using namespace jhost;

namespace {

struct Slip {
  const char* given;
  std::vector<std::string> names;
  const char* meant;  // "" when none is near enough
};

const std::vector<std::string> kKeys = {"stations", "period", "loop", "file"};
const std::vector<std::string> kTags = {"x", "y", "z", "azimuth", "elevation", "roll", "x-2", "roll-2"};

const Slip kSlips[] = {
    {"station", kKeys, "stations"},       // a letter left out
    {"statoins", kKeys, "stations"},      // two letters swapped
    {"Period", kKeys, "period"},          // letter case
    {"perod", kKeys, "period"},
    {"lop", kKeys, "loop"},
    {"filex", kKeys, "file"},
    {"colour", kKeys, ""},                // nothing like it
    {"p", kKeys, ""},
    {"", kKeys, ""},
    {"azimut", kTags, "azimuth"},
    {"x-3", kTags, "x-2"},                // the nearer of "x" and "x-2"
    {"rol-2", kTags, "roll-2"},
    {"elevation-9", kTags, "elevation"},
    {"rn", {"classes", "run", "check"}, "run"},
    {"clases", {"classes", "run", "check"}, "classes"},
    {"stations", kKeys, ""},              // the name itself is not a suggestion
};

TEST(ClosestNameTest, FindsTheNameASlipOfTypingMeant) {
  for (const Slip& slip : kSlips) {
    EXPECT_EQ(closestName(slip.given, slip.names), slip.meant) << "'" << slip.given << "'";
  }
}

TEST(ClosestNameTest, TheHintQuotesTheNameOrIsEmpty) {
  EXPECT_EQ(didYouMean("station", kKeys), " (did you mean 'stations'?)");
  EXPECT_EQ(didYouMean("colour", kKeys), "");
}

TEST(ClosestNameTest, AHugeTextIsNotCompared) {
  EXPECT_EQ(closestName(std::string(100000, 'a'), {"a", std::string(100000, 'a') + "b"}), "");
}

// The whole table of edits, cell by cell, with the rule stated plainly: the nearest name within
// one slip per three letters (at least one), the first of equally near ones, never the name
// itself. closestName computes only a band of the table and stops early; the two must agree.
std::string plainClosest(const std::string& given, const std::vector<std::string>& names) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string a = lower(given);
  std::string best;
  std::size_t bestSlips = 0;
  for (const std::string& name : names) {
    if (given.empty() || name == given) continue;
    const std::string b = lower(name);
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      for (std::size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
    const std::size_t slips = d[a.size()][b.size()];
    if (slips > std::max<std::size_t>(1, std::min(a.size(), b.size()) / 3)) continue;
    if (best.empty() || slips < bestSlips) {
      best = name;
      bestSlips = slips;
    }
  }
  return best;
}

TEST(ClosestNameTest, RandomNamesGetWhatTheWholeTableGives) {
  std::mt19937 random(25);
  const std::string letters = "abcAB-12";
  const auto randomName = [&](std::size_t longest) {
    std::string name(1 + random() % longest, ' ');
    for (char& c : name) c = letters[random() % letters.size()];
    return name;
  };
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<std::string> names;
    for (int n = static_cast<int>(random() % 12); n > 0; --n) names.push_back(randomName(14));
    std::string given = names.empty() || random() % 3 == 0 ? randomName(14) : names[random() % names.size()];
    // A few slips of a name on the list.
    for (int slip = static_cast<int>(random() % 4); slip > 0 && !given.empty(); --slip) {
      const std::size_t at = random() % given.size();
      switch (random() % 3) {
        case 0: given.erase(at, 1); break;
        case 1: given.insert(at, 1, letters[random() % letters.size()]); break;
        default: given[at] = letters[random() % letters.size()]; break;
      }
    }
    ASSERT_EQ(closestName(given, names), plainClosest(given, names)) << "'" << given << "', trial " << trial;
  }
}

}  // namespace
