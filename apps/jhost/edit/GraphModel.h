// What the editor's page reads: the registered classes (GET /api/classes) and the graph as it
// runs (GET /api/graph), as JSON (the forms are in EDITOR_API.md's "Reading").
//
// Threads: the host thread (both ask the modules).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "CanvasRenderer.h"
#include "GraphEditor.h"
#include "Runtime.h"

namespace jhost {

class ClassCatalog {
 public:
  // Learns every registered module class from fresh clones: ports as built with default
  // settings, properties with their defaults and ranges, and the text of `jhost classes NAME`.
  // Learning restores modules with values beyond their ranges: the caller sends what they
  // write to the debug channel meanwhile where it likes. Once, before the graph runs.
  static ClassCatalog learn();

  // {"classes":[...]}
  const nlohmann::ordered_json& json() const { return json_; }
  // The default of setting `key` of `className`; null when the class writes none.
  nlohmann::ordered_json defaultOf(const std::string& className, const std::string& key) const;

 private:
  nlohmann::ordered_json json_;
  std::map<std::string, std::map<std::string, nlohmann::ordered_json>> defaults_;
};

struct GraphState {
  std::uint64_t revision = 0;
  std::string file;
  bool dirty = false;
  bool editable = false;
  CanvasView view;  // how canvas coordinates map to the canvas picture's pixels
};

// {"revision","file","dirty","editable","view",modules,links}: modules with their place,
// ports (port points in canvas coordinates) and properties; links as "name.index".
nlohmann::ordered_json describeGraph(Runtime& runtime, const ClassCatalog& catalog, const GraphState& state);

// One module as describeGraph describes it.
nlohmann::ordered_json describeModule(JModuleObj& module, const std::string& name, const ClassCatalog& catalog);

// What a change did, for a page to patch its copy of the graph (the form is EDITOR_API.md's
// "graph" event): {"revision","base","dirty","file","modules":[changed modules, described as
// describeGraph describes them],"removed":[names],"links":{"added":[...],"removed":[...]}},
// or {"revision","base","whole":true,"file"} after another graph was opened. Its cost follows
// what changed, not the graph's size.
nlohmann::ordered_json describeChange(Runtime& runtime, const ClassCatalog& catalog, const GraphChange& change);

// One line on what a class is for, or "" for a class this host does not know of.
std::string classDescription(const std::string& className);

}  // namespace jhost
