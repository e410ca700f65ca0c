// The port types of the test modules as their content: "types": "1,3,2" (integer, bytes, block
// per port), saved and restored, so a graph file brings back a test module with the same ports.
#pragma once

#include <string>
#include <vector>

#include "JContent.h"

namespace jtest {

std::string typesText(const std::vector<int>& types);
// Throws JException* for anything but a comma-separated list of 1, 2 and 3 (at most 64).
std::vector<int> parseTypes(const std::string& text);
void writeTypes(JOutputStream& out, const std::vector<int>& types);
// False (and `types` untouched) when the content has no "types".
bool readTypes(JDictionary& in, std::vector<int>& types);
// The type of `port`; an integer for a port beyond the list.
int typeAt(const std::vector<int>& types, int port);

}  // namespace jtest
