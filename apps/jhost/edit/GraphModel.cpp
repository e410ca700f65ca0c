/*
 * Turns the module classes and the live graph into the JSON that the page reads. portsOf and
 * propertiesOf ask the modules: ClassCatalog::learn calls them on fresh clones, describeModule on
 * modules in the graph. describeGraph and describeChange both build their entries through
 * describeModule, so a patched module has the same shape as a fetched one. The catalog has to be
 * learned first, because describeModule takes property defaults from it. Graph descriptions keep
 * nothing between calls: they show the modules as they are when asked.
 */
#include "GraphModel.h"

#include <memory>

#include "ClassListing.h"
#include "JClassRegistry.h"
#include "JDataType.h"
#include "JIntegerProperty.h"
#include "ModuleSettings.h"

namespace jhost {

using Json = nlohmann::ordered_json;

namespace {

Json portsOf(JModuleObj& module, bool input) {
  // Starting from an explicit array makes a module without ports give [] rather than null.
  Json ports = Json::array();
  const int count = input ? module.numInputs : module.numOutputs;
  for (int port = 0; port < count; ++port) {
    // The point methods take a link, so a temporary one stands in, attached to the module at one
    // end only. For input 2 it runs from (null, 0) to (module, 2); for output 2, from (module, 2)
    // to (null, 0). Code in inputPoint or outputPoint that follows the other end would meet a null
    // module.
    JLinkObj probe(input ? nullptr : &module, input ? 0 : port, input ? &module : nullptr, input ? port : 0);
    Json entry = {{"index", port}};
    Runtime::callModule(module, input ? "inputTag" : "outputTag", [&] {
      entry["tag"] = (input ? module.inputTag(port) : module.outputTag(port)).str();
      entry["type"] = JDataType::typeName(input ? module.inputType(port) : module.outputType(port));
      const JFPoint point = input ? module.inputPoint(port, probe) : module.outputPoint(port, probe);
      entry["x"] = point.x;
      entry["y"] = point.y;
    });
    ports.push_back(std::move(entry));
  }
  return ports;
}

// With a null catalog, the default is whatever the module holds now, which suits only a fresh
// clone. A running module needs the catalog: if a property went from 10 to 50, its default must
// still read 10 beside the value 50.
Json propertiesOf(JModuleObj& module, const ClassCatalog* catalog, bool withValue) {
  Json properties = Json::array();
  JArray list;
  Runtime::callModule(module, "getProperties", [&] { list = module.getProperties(); });
  for (int i = 0; i < list.size(); ++i) {
    auto* property = dynamic_cast<JProperty*>(&list[i]);
    // Entries of the list that are not properties are skipped, so positions in the result may
    // differ from those in the list.
    if (property == nullptr) continue;
    const std::string key = property->getName().str();
    Json entry = {{"key", key}, {"label", key}};
    // Integer properties give JSON numbers and a range; the others give text, with null for min
    // and max.
    if (auto* integer = dynamic_cast<JIntegerProperty*>(property)) {
      entry["kind"] = "integer";
      entry["default"] = catalog != nullptr ? catalog->defaultOf(module.className(), key) : Json(integer->value);
      entry["min"] = integer->min;
      entry["max"] = integer->max;
      if (withValue) entry["value"] = integer->value;
    } else {
      entry["kind"] = "string";
      entry["default"] = catalog != nullptr ? catalog->defaultOf(module.className(), key) : Json(property->valueText());
      entry["min"] = nullptr;
      entry["max"] = nullptr;
      if (withValue) entry["value"] = property->valueText();
    }
    properties.push_back(std::move(entry));
  }
  return properties;
}

Json portsOnly(const Json& ports) {
  Json only = Json::array();
  // Index and point are dropped: portsOf appends from port 0 upwards, so an entry's place in the
  // array is its port number.
  for (const Json& port : ports) only.push_back({{"tag", port["tag"]}, {"type", port["type"]}});
  return only;
}

}  // namespace

ClassCatalog ClassCatalog::learn() {
  ClassCatalog catalog;
  Json classes = Json::array();
  for (const std::string& name : JClassRegistry::instance().moduleClassNames()) {
    std::map<std::string, Json>& defaults = catalog.defaults_[name];
    // Settings go in before the clone is made, so defaultOf can answer for a class even when
    // makeModule returns nothing and the class is left out of the listing.
    for (const ModuleSetting& setting : ModuleSettings::settingsOf(name)) defaults[setting.key] = setting.defaultValue;
    std::unique_ptr<JModuleObj> module = JClassRegistry::instance().makeModule(name);
    if (!module) continue;
    Json entry = {{"name", name}, {"description", classDescription(name)}};
    // The first half of a property's default: what a fresh clone holds, where no setting says.
    Json properties = propertiesOf(*module, nullptr, false);
    for (Json& property : properties) {
      const auto found = defaults.find(property["key"].get<std::string>());
      if (found != defaults.end() && !found->second.is_null()) property["default"] = found->second;
      // emplace adds only keys that no setting named. A setting whose default is null stays null
      // for defaultOf, though the listing shows the clone's value for it.
      defaults.emplace(property["key"].get<std::string>(), property["default"]);
    }
    entry["inputs"] = portsOnly(portsOf(*module, true));
    entry["outputs"] = portsOnly(portsOf(*module, false));
    entry["properties"] = std::move(properties);
    entry["help"] = describeModuleClass(name);
    classes.push_back(std::move(entry));
  }
  catalog.json_ = {{"classes", std::move(classes)}};
  return catalog;
}

// An unknown class and an unknown key both give null, so callers cannot tell them apart.
Json ClassCatalog::defaultOf(const std::string& className, const std::string& key) const {
  const auto forClass = defaults_.find(className);
  if (forClass == defaults_.end()) return nullptr;
  const auto found = forClass->second.find(key);
  return found == forClass->second.end() ? Json() : found->second;
}

Json describeModule(JModuleObj& module, const std::string& name, const ClassCatalog& catalog) {
  const JFRect& b = module.bounds;
  return {{"name", name}, {"class", module.className()}, {"x", b.x}, {"y", b.y},
          {"width", b.width}, {"height", b.height},
          {"inputs", portsOf(module, true)}, {"outputs", portsOf(module, false)},
          {"properties", propertiesOf(module, &catalog, true)}};
}

Json describeChange(Runtime& runtime, const ClassCatalog& catalog, const GraphChange& change) {
  Json described = {{"revision", change.revision}, {"base", change.base}, {"dirty", change.dirty}, {"file", change.file}};
  if (change.whole) {
    described["whole"] = true;
    return described;
  }
  Json modules = Json::array(), removed = Json::array();
  for (const std::string& name : change.modules) {
    JModuleObj* module = runtime.find(name);
    // The lookup happens now, not when the change was made. After a rename from "timer" to "clock"
    // both names are in the change: "timer" is no longer found and goes to removed, while "clock"
    // is described in full.
    if (module == nullptr) {
      removed.push_back(name);
    } else {
      modules.push_back(describeModule(*module, name, catalog));
    }
  }
  const auto links = [](const std::vector<std::pair<std::string, std::string>>& ends) {
    Json list = Json::array();
    for (const auto& [from, to] : ends) list.push_back({{"from", from}, {"to", to}});
    return list;
  };
  described["modules"] = std::move(modules);
  described["removed"] = std::move(removed);
  described["links"] = {{"added", links(change.linksAdded)}, {"removed", links(change.linksRemoved)}};
  return described;
}

Json describeGraph(Runtime& runtime, const ClassCatalog& catalog, const GraphState& state) {
  Json modules = Json::array();
  for (const std::string& name : runtime.moduleNames()) {
    JModuleObj* module = runtime.find(name);
    if (module == nullptr) continue;
    modules.push_back(describeModule(*module, name, catalog));
  }
  Json links = Json::array();
  // Both ends are followed without a check, so every link in the runtime must have its two
  // modules. Ports are written by number, as in "tracker.12", the form that describeChange passes
  // on.
  for (const JLinkObj* link : runtime.links()) {
    links.push_back({{"from", link->from->name() + "." + std::to_string(link->fromPort)},
                     {"to", link->to->name() + "." + std::to_string(link->toPort)}});
  }
  const CanvasView& v = state.view;
  return {{"revision", state.revision}, {"file", state.file}, {"dirty", state.dirty}, {"editable", state.editable},
          {"view", {{"dx", v.dx}, {"dy", v.dy}, {"scale", v.scale}, {"width", v.width}, {"height", v.height}}},
          {"modules", std::move(modules)}, {"links", std::move(links)}};
}

std::string classDescription(const std::string& className) {
  static const std::map<std::string, std::string> kDescriptions = {
      {"JTrackerObj", "Polhemus tracker: sends the profile's commands, decodes records into sensor outputs"},
      {"JNetClientObj", "TCP client: carries up to 128 channels of blocks to a peer and back"},
      {"JTimerObj", "ticks at a fixed period while enabled"},
      {"JToggleObj", "a constant, or a switch that a click or an input flips"},
      {"JPrinterObj", "prints what arrives, one line per value"},
      {"JReplayerObj", "plays a file, a pipe, a device or a recording as byte chunks"},
      {"JRecorderObj", "records the chunks it receives to a file, with their timing"},
      {"JSimTrackerObj", "a simulated tracker: answers commands with records"},
      {"JSerialObj", "a serial port: bytes to and from a device"},
      {"JOscOutObj", "sends integers and tracker blocks as OSC messages over UDP"},
  };
  const auto found = kDescriptions.find(className);
  // A class without an entry gets empty text, so learn still lists it.
  return found == kDescriptions.end() ? std::string() : found->second;
}

}  // namespace jhost
