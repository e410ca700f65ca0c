// JsonNesting: how deep a JSON text nests, found before a parser sees it, so that a hostile text
// cannot drive the parser (or the code that walks what it builds) into deep recursion. Used for
// graph files and for the editor's requests. Any thread; no state.
#pragma once

#include <cstddef>
#include <string>

namespace jhost {

// The offset of the first '[' or '{' outside strings that opens a level beyond `maxNesting`;
// std::string::npos when there is none. Linear in the text; malformed text is scanned as far as
// it goes (the parser reports what is wrong with it).
std::size_t firstTooDeep(const std::string& text, int maxNesting);

}  // namespace jhost
