#include "ClassListing.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "JClassRegistry.h"
#include "JDataType.h"
#include "ModuleSettings.h"
#include "JIntegerProperty.h"
#include "Runtime.h"

namespace jhost {

namespace {

struct PortRow {
  std::string side;
  int port;
  std::string tag;
  std::string type;
};

// The narrower type is tried second: an integer property shows its range, as in period = 100  (1
// to 60000), and other properties show their text in quotes.
std::string describeProperty(JObject& object) {
  auto* property = dynamic_cast<JProperty*>(&object);
  if (property == nullptr) return std::string("(not a property: ") + object.className() + ")";
  std::string text = property->getName().str() + " = ";
  if (auto* integer = dynamic_cast<JIntegerProperty*>(property)) {
    return text + integer->valueText() + "  (" + std::to_string(integer->min) + " to " +
           std::to_string(integer->max) + ")";
  }
  return text + "\"" + property->valueText() + "\"";
}

}  // namespace

std::string describeModuleClass(const std::string& className) {
  std::unique_ptr<JModuleObj> module = JClassRegistry::instance().makeModule(className);
  if (!module) return className + "\n  (cannot be cloned)\n";
  return describeModule(className, *module);
}

std::string describeModule(const std::string& className, JModuleObj& module_) {
  std::ostringstream out;
  out << className << "\n";
  JModuleObj* module = &module_;

  std::vector<PortRow> rows;
  std::vector<std::string> props;
  // The queries run inside callModule, which hands back a failure as text, empty when there was
  // none. Rows and properties read before a failure stay in the vectors and are still printed,
  // with the reason after them.
  const std::string failure = Runtime::callModule(*module, "listing", [&] {
    for (int port = 0; port < module->numInputs; ++port) {
      rows.push_back({"in", port, module->inputTag(port).str(),
                      JDataType::typeName(module->inputType(port))});
    }
    for (int port = 0; port < module->numOutputs; ++port) {
      rows.push_back({"out", port, module->outputTag(port).str(),
                      JDataType::typeName(module->outputType(port))});
    }
    JArray properties = module->getProperties();
    for (int i = 0; i < properties.size(); ++i) props.push_back(describeProperty(properties[i]));
  });

  std::size_t tagWidth = 0, portWidth = 0;
  for (const PortRow& row : rows) {
    tagWidth = std::max(tagWidth, row.tag.size());
    portWidth = std::max(portWidth, std::to_string(row.port).size());
  }
  for (const PortRow& row : rows) {
    const std::string port = std::to_string(row.port);
    // "in" gets three spaces and "out" two, so the port numbers start in one column. With a widest
    // port of two digits, port 3 is followed by 2 - 1 + 2 = 3 spaces.
    out << "  " << row.side << std::string(5 - row.side.size(), ' ') << port
        << std::string(portWidth - port.size() + 2, ' ') << row.tag
        << std::string(tagWidth - row.tag.size() + 2, ' ') << row.type << "\n";
  }
  for (const std::string& property : props) out << "  property  " << property << "\n";
  if (!failure.empty()) out << "  (listing failed: " << failure << ")\n";
  out << describeSettings(className);
  return out.str();
}

std::string describeSettings(const std::string& className) {
  const std::vector<ModuleSetting> settings = ModuleSettings::settingsOf(className);
  std::size_t keyWidth = 0;
  for (const ModuleSetting& setting : settings) keyWidth = std::max(keyWidth, setting.key.size());
  std::ostringstream out;
  for (const ModuleSetting& setting : settings) {
    const std::string kind = ModuleSettings::kindName(setting.kind);
    // The kind column is 9 wide, so "integer" is followed by two spaces. A kind name must not be
    // longer than 9 characters, as the subtraction is unsigned and would wrap.
    out << "  setting   " << setting.key << std::string(keyWidth - setting.key.size() + 2, ' ') << kind
        << std::string(9 - kind.size(), ' ') << "default ";
    // dump() writes JSON, so a text default keeps its quotes and can be told from a number.
    out << (setting.defaultValue.is_null() ? std::string("none written") : setting.defaultValue.dump());
    if (setting.ranged) {
      out << "  (" << setting.min << " to " << setting.max;
      if (!setting.clampedOnLoad) out << " when edited; a file's value is kept as given";
      out << ")";
    }
    out << "\n";
  }
  return out.str();
}

std::string describeModuleClasses(const std::vector<std::string>& classNames) {
  std::string text;
  for (const std::string& name : classNames) text += describeModuleClass(name);
  return text;
}

}  // namespace jhost
