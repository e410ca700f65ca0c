#include "ClassListing.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "JClassRegistry.h"
#include "JDataType.h"
#include "JProperty.h"
#include "JRuntime.h"

namespace {

struct PortRow {
  std::string side;
  int port;
  std::string tag;
  std::string type;
};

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
  std::ostringstream out;
  out << className << "\n";
  std::unique_ptr<JModuleObj> module = JClassRegistry::instance().makeModule(className);
  if (!module) {
    out << "  (cannot be cloned)\n";
    return out.str();
  }

  std::vector<PortRow> rows;
  std::vector<std::string> props;
  const std::string failure = JRuntime::callModule(*module, "listing", [&] {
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

  std::size_t tagWidth = 0;
  for (const PortRow& row : rows) tagWidth = std::max(tagWidth, row.tag.size());
  for (const PortRow& row : rows) {
    out << "  " << row.side << std::string(5 - row.side.size(), ' ') << row.port << "  " << row.tag
        << std::string(tagWidth - row.tag.size() + 2, ' ') << row.type << "\n";
  }
  for (const std::string& property : props) out << "  property  " << property << "\n";
  if (!failure.empty()) out << "  (listing failed: " << failure << ")\n";
  return out.str();
}

std::string describeModuleClasses(const std::vector<std::string>& classNames) {
  std::string text;
  for (const std::string& name : classNames) text += describeModuleClass(name);
  return text;
}
