/*
 * Turns the text of an edit request into a list of EditOps, or throws one EditRequestError that
 * names the place at fault. parseRequestBody makes JSON of the text, parseEditOps checks the
 * envelope, and parseOne reads each op through small field readers that share the place string,
 * such as ops[2], and extend it with the key. Nothing here looks at a graph.
 */
#include "EditOp.h"

#include <cmath>

#include "JsonNesting.h"

namespace jhost {

using Json = nlohmann::ordered_json;

namespace {

[[noreturn]] void fail(const std::string& place, const std::string& reason) {
  throw EditRequestError(place + ": " + reason);
}

// The reference points into `op`, so it is good only as long as the parsed body lives.
const Json& field(const Json& op, const std::string& place, const char* key) {
  if (!op.contains(key)) fail(place + "." + key, "missing");
  return op[key];
}

std::string text(const Json& op, const std::string& place, const char* key) {
  const Json& value = field(op, place, key);
  if (!value.is_string()) fail(place + "." + key, "must be a string");
  return value.get<std::string>();
}

double number(const Json& op, const std::string& place, const char* key) {
  const Json& value = field(op, place, key);
  if (!value.is_number()) fail(place + "." + key, "must be a number");
  const double n = value.get<double>();
  // Both limits matter to the caller: coordinates from here are finite and lie from -10000000 to
  // 10000000, bounds included.
  if (!std::isfinite(n) || std::fabs(n) > 1e7) fail(place + "." + key, "must be a finite number within 10000000");
  return n;
}

std::string end(const Json& op, const std::string& place, const char* key) {
  const std::string spec = text(op, place, key);
  if (!isEndSpec(spec)) fail(place + "." + key, "'" + spec + "' is not of the form name.port");
  return spec;
}

// Without the key, an optional set gives an empty object, so callers can loop over the result
// either way. Values are integers or strings: 5 and "5" pass, while 1.5, true, null and nested
// values are refused.
Json properties(const Json& op, const std::string& place, bool required) {
  if (!op.contains("properties")) {
    if (required) fail(place + ".properties", "missing");
    return Json::object();
  }
  const Json& given = op["properties"];
  if (!given.is_object()) fail(place + ".properties", "must be an object of key: value");
  for (const auto& item : given.items()) {
    if (!item.value().is_string() && !item.value().is_number_integer()) {
      fail(place + ".properties." + item.key(), "must be an integer or a text");
    }
  }
  return given;
}

// The key "op" is accepted for each kind, so the lists of the callers leave it out.
void onlyKeys(const Json& op, const std::string& place, std::initializer_list<const char*> known) {
  for (const auto& item : op.items()) {
    bool found = item.key() == "op";
    for (const char* k : known) found = found || item.key() == k;
    if (!found) fail(place + "." + item.key(), "unknown key");
  }
}

// Keys are checked before the fields are read, so a misspelled optional key is refused and not
// silently dropped. It also keeps a page from naming the editor's own fields: "restoring" or
// "position" is an unknown key, and those fields keep their defaults.
EditOp parseOne(const Json& op, const std::string& place) {
  if (!op.is_object()) fail(place, "must be an object");
  const std::string kind = text(op, place, "op");
  EditOp edit;
  if (kind == "add") {
    onlyKeys(op, place, {"class", "name", "x", "y", "properties"});
    edit.kind = EditOp::Kind::add;
    edit.className = text(op, place, "class");
    if (op.contains("name")) edit.name = text(op, place, "name");
    edit.x = number(op, place, "x");
    edit.y = number(op, place, "y");
    edit.properties = properties(op, place, false);
  } else if (kind == "remove") {
    onlyKeys(op, place, {"name"});
    edit.kind = EditOp::Kind::remove;
    edit.name = text(op, place, "name");
  } else if (kind == "move") {
    onlyKeys(op, place, {"name", "x", "y"});
    edit.kind = EditOp::Kind::move;
    edit.name = text(op, place, "name");
    edit.x = number(op, place, "x");
    edit.y = number(op, place, "y");
  } else if (kind == "rename") {
    onlyKeys(op, place, {"name", "to"});
    edit.kind = EditOp::Kind::rename;
    edit.name = text(op, place, "name");
    edit.newName = text(op, place, "to");
  } else if (kind == "link" || kind == "unlink") {
    onlyKeys(op, place, {"from", "to"});
    edit.kind = kind == "link" ? EditOp::Kind::link : EditOp::Kind::unlink;
    edit.from = end(op, place, "from");
    edit.to = end(op, place, "to");
  } else if (kind == "set") {
    onlyKeys(op, place, {"name", "properties"});
    edit.kind = EditOp::Kind::set;
    edit.name = text(op, place, "name");
    edit.properties = properties(op, place, true);
  } else {
    fail(place + ".op", "'" + kind + "' is not an edit: add, remove, move, rename, link, unlink or set");
  }
  return edit;
}

}  // namespace

// Only the first dot counts: "a.1" passes, ".1" and "a." do not, and "a.b.c" passes with "b.c" as
// its port part.
bool isEndSpec(const std::string& text) {
  const std::size_t dot = text.find('.');
  return dot != std::string::npos && dot > 0 && dot + 1 < text.size();
}

// Deeper than any request needs: a hostile body is refused before the parser sees it.
constexpr int kMaxNesting = 32;

Json parseRequestBody(const std::string& text) {
  if (text.empty()) throw EditRequestError("the request has no body: send a JSON object");
  if (firstTooDeep(text, kMaxNesting) != std::string::npos) throw EditRequestError("nested deeper than " + std::to_string(kMaxNesting) + " levels");
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    // Parser errors become EditRequestError, so a caller has one type to catch; the cut at 200
    // keeps a long parser message out of the answer.
    const std::string message = e.what();
    throw EditRequestError("not JSON: " + message.substr(0, 200));
  }
}

std::vector<EditOp> parseEditOps(const Json& body) {
  if (!body.is_object()) fail("request", "must be a JSON object {\"ops\": [...]}");
  if (!body.contains("ops")) fail("ops", "missing");
  const Json& ops = body["ops"];
  if (!ops.is_array()) fail("ops", "must be an array");
  if (ops.empty()) fail("ops", "must hold at least one edit");
  std::vector<EditOp> edits;
  edits.reserve(ops.size());
  // One malformed op throws away the whole list, so no request is ever applied in part because of
  // its form.
  for (std::size_t i = 0; i < ops.size(); ++i) edits.push_back(parseOne(ops[i], "ops[" + std::to_string(i) + "]"));
  return edits;
}

}  // namespace jhost
