// BenchCommandLine: a bench program's command line read strictly. Its counts come in order, each
// a whole number within its range; its words (flags, or the names of its figures) may stand
// anywhere. "--help" or "-h" prints the usage and ends the program; anything else the program
// does not know ends it with the usage and status 2, where a count read as zero ran a bench of
// nothing, or one that waited for ever.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace benchcommandline {

struct Count {
  long least;
  long most;
  long* value;  // holds the default, replaced when the count is given
};

struct Word {
  const char* text;
  bool* given;  // set when the word is on the command line
};

// Reads argv into `counts` and `words` as above; ends the program on "--help", "-h" or a mistake.
inline void read(int argc, char** argv, const char* usage, std::initializer_list<Count> counts,
                 std::initializer_list<Word> words = {}) {
  const Count* nextCount = counts.begin();
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::printf("usage: %s\n", usage);
      std::exit(0);
    }
    bool known = false;
    for (const Word& word : words) {
      if (std::strcmp(arg, word.text) == 0) {
        *word.given = true;
        known = true;
      }
    }
    if (known) continue;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(arg, &end, 10);
    if (nextCount == counts.end() || end == arg || *end != '\0' || errno == ERANGE || value < nextCount->least ||
        value > nextCount->most) {
      std::fprintf(stderr, "%s: '%s' is neither a count within its range nor a word it takes\nusage: %s\n", argv[0], arg, usage);
      std::exit(2);
    }
    *nextCount->value = value;
    ++nextCount;
  }
}

}  // namespace benchcommandline
