// The name a user most likely meant when they typed one that does not exist: for "did you
// mean ...?" in the refusals of graph files and of the command line.
#pragma once

#include <string>
#include <vector>

namespace jhost {

// The name among `names` nearest to `given`: the same name in other letter case, or one within a
// few typing slips (a letter left out, added, changed or two letters swapped; about one slip per
// three letters). Empty when no name is that near. Of equally near names the first is taken.
std::string closestName(const std::string& given, const std::vector<std::string>& names);

// " (did you mean 'x'?)" for the closest name, or empty when there is none.
std::string didYouMean(const std::string& given, const std::vector<std::string>& names);

}  // namespace jhost
