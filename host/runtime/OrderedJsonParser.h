// Parsing JSON into the order-keeping document type in time linear in the text.
//
// nlohmann's ordered_json keeps an object's keys in a vector and looks every new key up in it,
// so its own parser takes time quadratic in the keys of one object (100,000 keys: seconds; a
// million: minutes). This parser builds the same document, in the same order, with the same
// rules (a repeated key keeps its first place and its last value), but finds repeated keys
// through an index while an object is being built.
//
// Threads: any; it shares nothing.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace jhost {

// The document of `text`. Throws nlohmann::ordered_json::parse_error (with the parser's own
// message and byte offset) on text that is not JSON, and the library's other exceptions where
// nlohmann::ordered_json::parse throws them.
nlohmann::ordered_json parseOrderedJson(std::string_view text);

}  // namespace jhost
