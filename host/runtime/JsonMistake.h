// The usual slips of a hand-written JSON file in words: a trailing comma, a missing comma, single
// quotes, a comment, a file that ends too soon. For the refusals of graph files, where the
// parser alone says "syntax error while parsing object key - unexpected '}'".
#pragma once

#include <cstddef>
#include <string>

namespace jhost {

class JsonMistake {
 public:
  // What went wrong in `text`, from the parser's message and the byte it stopped at (counted
  // from 1, as the parser counts), in words; empty when it is none of the slips known here.
  // `place` is set to the offset the words are about (the comma, the token) when it is not the
  // parser's own place.
  static std::string inWords(const std::string& text, std::size_t byte, const std::string& parserSays,
                             std::size_t* place);
};

}  // namespace jhost
