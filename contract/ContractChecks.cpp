/*
 * Asks a module about its ports, properties, face and content and turns each answer that breaks a
 * rule into a line of text, going on after a finding so that one call can report several faults.
 * The functions share no state of their own; what connects them is the module passed in.
 * enterExtremeProperties leaves that module with changed settings, so a check called after it sees
 * the module in that state. checkContentRoundTrip reads content into its second module, which
 * should be one the caller can spare.
 */
#include "ContractChecks.h"

#include <cmath>
#include <memory>
#include <set>

#include "JBlockData.h"
#include "JBytesData.h"
#include "JContent.h"
#include "JContentJson.h"
#include "JIntegerData.h"
#include "JLinkObj.h"
#include "JIntegerProperty.h"
#include "JRegion.h"

using namespace jhost;

namespace contract {

namespace {

// A further data type has to be added here before ports may use it, or checkSide reports them.
bool knownType(int id) {
  return id == JIntegerData::id || id == JBytesData::id || id == JBlockData::id;
}

// One NaN or infinity among the four numbers is enough to fail; negative sizes pass.
bool finite(const JFRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

bool finite(const JFPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

std::string portName(bool input, int port) {
  return std::string(input ? "input " : "output ") + std::to_string(port);
}

// Port counts are read on entry, so ports gained through a changed setting are covered. A negative
// count gives no passes here, and checkPorts reports it itself.
void checkSide(JModuleObj& module, bool input, Problems& problems) {
  const int count = input ? module.numInputs : module.numOutputs;
  std::set<std::string> seen;
  for (int port = 0; port < count; ++port) {
    const std::string tag = (input ? module.inputTag(port) : module.outputTag(port)).str();
    const int type = input ? module.inputType(port) : module.outputType(port);
    if (tag.empty()) problems.push_back(portName(input, port) + " has no tag");
    // An empty tag never enters the set, so two untagged ports give two "has no tag" lines and no
    // repeat. For a tag already seen, insert returns false in second, so the later port is the one
    // named.
    if (!tag.empty() && !seen.insert(tag).second) {
      problems.push_back(portName(input, port) + " repeats the tag '" + tag + "'");
    }
    if (!knownType(type)) {
      problems.push_back(portName(input, port) + " has the unknown data type " + std::to_string(type));
    }
  }
}

}  // namespace

Problems checkPorts(JModuleObj& module) {
  Problems problems;
  if (module.numInputs < 0) problems.push_back("negative input count");
  if (module.numOutputs < 0) problems.push_back("negative output count");
  checkSide(module, true, problems);
  checkSide(module, false, problems);
  return problems;
}

Problems checkProperties(JModuleObj& module) {
  Problems problems;
  JArray properties = module.getProperties();
  std::set<std::string> names;
  for (int i = 0; i < properties.size(); ++i) {
    auto* property = dynamic_cast<JProperty*>(&properties[i]);
    if (property == nullptr) {
      problems.push_back("property " + std::to_string(i) + " is a " + properties[i].className());
      continue;
    }
    const std::string name = property->getName().str();
    if (name.empty()) problems.push_back("property " + std::to_string(i) + " has no name");
    if (!name.empty() && !names.insert(name).second) problems.push_back("property '" + name + "' twice");
    const std::string text = property->valueText();
    // The text is set on a clone, so that the listed property keeps its value. The tests below run
    // in order: a clone that is no JProperty is caught before it is used.
    std::unique_ptr<JObject> copy(property->clone());
    auto* again = dynamic_cast<JProperty*>(copy.get());
    if (again == nullptr || !again->setValueText(text) || again->valueText() != text) {
      problems.push_back("property '" + name + "' does not take back its value text '" + text + "'");
    }
    // Equal limits pass; a range of 0 to -1 is reported.
    if (auto* integer = dynamic_cast<JIntegerProperty*>(property); integer && integer->min > integer->max) {
      problems.push_back("property '" + name + "' has its minimum above its maximum");
    }
  }
  return problems;
}

Problems checkFace(JModuleObj& module) {
  Problems problems;
  JModuleObj other;  // the far end of the links asked about
  for (int side = 0; side < 2; ++side) {
    const bool input = side == 0;
    const int count = input ? module.numInputs : module.numOutputs;
    for (int port = 0; port < count; ++port) {
      // The module is the receiving end of an input's link and the sending end of an output's,
      // with port 0 of the other module at the far end.
      JLinkObj link = input ? JLinkObj(&other, 0, &module, port) : JLinkObj(&module, port, &other, 0);
      const JFRect area = input ? module.inputArea(port) : module.outputArea(port);
      const int face = input ? module.inputFace(port) : module.outputFace(port);
      const JFPoint point = input ? module.inputPoint(port, link) : module.outputPoint(port, link);
      const JFRect update = input ? module.calculateInputUpdate(port) : module.calculateOutputUpdate(port);
      if (!finite(area)) problems.push_back(portName(input, port) + " has a non-finite area");
      if (!finite(update)) problems.push_back(portName(input, port) + " has a non-finite update area");
      if (face < 0 || face > 3) {
        problems.push_back(portName(input, port) + " is on the unknown face " + std::to_string(face));
      }
      if (!finite(point)) problems.push_back(portName(input, port) + " has a non-finite link point");
    }
  }
  // These two are asked even when a side has no ports and the loop above had nothing to ask.
  if (!finite(module.calculateInputUpdate(-1))) problems.push_back("non-finite update area of all inputs");
  if (!finite(module.calculateOutputUpdate(-1))) problems.push_back("non-finite update area of all outputs");
  const JRect extent = module.getIExtent(0, 0, 1.0);
  if (extent.width < 0 || extent.height < 0) problems.push_back("negative extent");
  JRegion everything;
  // No result is looked at; the call is here so that an exception thrown while painting reaches
  // the caller.
  module.paint(JGraphics(), 0, 0, everything, 1.0);
  return problems;
}

Problems checkContentRoundTrip(JModuleObj& module, JModuleObj& fresh) {
  JOutputStream written;
  module.writeContent(written);
  JDictionary dictionary(written);
  fresh.readContent(dictionary);
  JOutputStream again;
  fresh.writeContent(again);
  // A setting lost in reading shows only if its value differs from what `fresh` already holds: 3
  // against 0 is found, 0 against 0 is not. Changing the settings first makes the check stronger.
  if (contentJson(again) == contentJson(written)) return {};
  return {"wrote " + written.text() + " but its restored clone wrote " + again.text()};
}

Problems enterExtremeProperties(JModuleObj& module) {
  Problems problems;
  JArray properties = module.getProperties();
  for (int i = 0; i < properties.size(); ++i) {
    auto* property = dynamic_cast<JProperty*>(&properties[i]);
    // checkProperties reports such an entry, so it is passed over here.
    if (property == nullptr) continue;
    // This changes only the listed property; the module gets the value through updateProperty
    // below. A range of 0 to 10 hands over 10.
    if (auto* integer = dynamic_cast<JIntegerProperty*>(property)) integer->value = integer->max;
    if (!module.updateProperty(*property)) {
      problems.push_back("property '" + property->getName().str() + "' was not taken back");
    }
  }
  return problems;
}

}  // namespace contract
