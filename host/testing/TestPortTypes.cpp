#include "TestPortTypes.h"

#include <sstream>

#include "JException.h"
#include "JDataType.h"
#include "JIntegerData.h"
#include "JObject.h"
#include "JString.h"

namespace jtest {

namespace {
const std::size_t kMaxTestPorts = 64;
}  // namespace

std::string typesText(const std::vector<int>& types) {
  std::string text;
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i > 0) text += ",";
    text += std::to_string(types[i]);
  }
  return text;
}

// "1,3,2" back into types; throws JException* for anything else, so a broken test graph shows.
std::vector<int> parseTypes(const std::string& text) {
  std::vector<int> types;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item != "1" && item != "2" && item != "3") {
      throw new JException("port types '" + text + "': '" + item + "' is not 1, 2 or 3");
    }
    types.push_back(std::stoi(item));
  }
  if (types.size() > kMaxTestPorts) throw new JException("port types '" + text + "': too many");
  return types;
}

// The port types are the module's whole content: saved as "types", restored from it.
void writeTypes(JOutputStream& out, const std::vector<int>& types) {
  JObject::putObject(out, "types", JString::fromStd(typesText(types)));
}

// False (and `types` untouched) when the content has no "types".
bool readTypes(JDictionary& in, std::vector<int>& types) {
  auto* text = dynamic_cast<JString*>(JObject::getObject(in, "types"));
  if (text == nullptr) return false;
  types = parseTypes(text->str());
  return true;
}

int typeAt(const std::vector<int>& types, int port) {
  if (port < 0 || port >= static_cast<int>(types.size())) return JIntegerData::id;
  return types[port];
}

}  // namespace jtest
