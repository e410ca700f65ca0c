// EditOp: one change of a running graph, as the editor's page asks for it in POST /api/edit
// {"ops":[...]}, and as the editor keeps it for undo and redo.
//
//   {"op":"add","class":C,"name":N?,"x":X,"y":Y,"properties":{k:v}?}
//   {"op":"remove","name":N}
//   {"op":"move","name":N,"x":X,"y":Y}
//   {"op":"rename","name":N,"to":M}
//   {"op":"link","from":"a.P","to":"b.Q"}     P, Q a port number or tag
//   {"op":"unlink","from":"a.P","to":"b.Q"}
//   {"op":"set","name":N,"properties":{k:v}}
//
// parseEditOps checks the form only (fields, kinds, finite numbers); whether the graph takes
// an op is the editor's question. Threads: any.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ModuleGraph.h"

namespace jhost {

// A request whose form is wrong: the page gets 400 with what().
class EditRequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct EditOp {
  enum class Kind { add, remove, move, rename, link, unlink, set };
  Kind kind = Kind::add;
  std::string name;       // add (empty: one is made up), remove, move, rename, set
  std::string className;  // add
  std::string newName;    // rename
  double x = 0, y = 0;    // add, move
  std::string from, to;   // link, unlink: "name.port"
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();  // add, set: key -> value
  // Never from a page: the whole settings of a module being put back (the undo of a remove),
  // restored through readContent instead of properties.
  std::optional<nlohmann::ordered_json> content;
  // Never from a page: an op of the editor's own that puts back what was (an undo, or taking
  // back a refused edit). Its properties are the module's own earlier values, set as they were
  // even where a page may not give them (a client's port a graph file set beyond the range).
  bool restoring = false;
  // Never from a page: where a module or link put back by an undo stood (add: the module's
  // place in the graph's order; link: the link's places), so that the graph, and the file saved
  // from it, is as it was. A page's add or link goes after the rest.
  std::size_t position = ModuleGraph::kLast;
  LinkPlace place;
};

// The ops of a request body; throws EditRequestError naming the op ("ops[2].x: must be a
// number").
std::vector<EditOp> parseEditOps(const nlohmann::ordered_json& body);
// A body of at most `limit` bytes as JSON; throws EditRequestError ("not JSON: ...").
nlohmann::ordered_json parseRequestBody(const std::string& text);

// "a.1" style end of a link: both parts present.
bool isEndSpec(const std::string& text);

}  // namespace jhost
