/*
 * Applies edits to a running graph as all-or-nothing steps, with undo, redo, save and open.
 * apply(), undo() and redo() share one path: begin() notes the links, applyAll() runs each op
 * through applyOne() and collects the ops that reverse it, and finish() raises the revision and
 * tells the observer what changed. An op that cannot be done throws EditRefusal, on which
 * applyAll() takes back the ops before it. The history holds ops by module name and port number,
 * not pointers, so it stays usable after modules have been destroyed and made again.
 */
#include "GraphEditor.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>

#include "ClosestName.h"
#include "GraphFile.h"
#include "JClassRegistry.h"
#include "JComponent.h"
#include "JContent.h"
#include "JContentJson.h"
#include "JIntegerProperty.h"
#include "JModuleClick.h"
#include "JStringProperty.h"
#include "ModuleGraph.h"
#include "ModuleSettings.h"
#include "PathSettings.h"

namespace jhost {

using Json = nlohmann::ordered_json;

namespace {

// applyAll() rolls back on EditRefusal alone, which is why the ops turn a RuntimeError into one.
[[noreturn]] void refuse(const std::string& reason) { throw EditRefusal(reason); }

EditOp removeOp(const std::string& name) {
  EditOp op;
  op.kind = EditOp::Kind::remove;
  op.name = name;
  return op;
}

// The default place serves unlink ops, which do not use one.
EditOp linkOp(EditOp::Kind kind, const std::string& from, const std::string& to, const LinkPlace& place = {}) {
  EditOp op;
  op.kind = kind;
  op.from = from;
  op.to = to;
  op.place = place;
  return op;
}

// The module's properties by name, each a JProperty of the array (kept alive by it).
struct PropertyList {
  JArray array;
  std::vector<JProperty*> items;

  // The pointer belongs to the array, so it must not outlive this list.
  JProperty* find(const std::string& key) const {
    for (JProperty* p : items) {
      if (p->getName().str() == key) return p;
    }
    return nullptr;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (JProperty* p : items) all.push_back(p->getName().str());
    return all;
  }
};

// When the module's call fails, the list is empty and each key then reads as unknown.
PropertyList propertiesOf(JModuleObj& module) {
  PropertyList list;
  Runtime::callModule(module, "getProperties", [&] { list.array = module.getProperties(); });
  for (int i = 0; i < list.array.size(); ++i) {
    if (auto* p = dynamic_cast<JProperty*>(&list.array[i])) list.items.push_back(p);
  }
  return list;
}

// An integer stays a JSON number, so the value kept for undo has the same form as one given by a
// page.
Json valueOf(const JProperty& property) {
  if (auto* integer = dynamic_cast<const JIntegerProperty*>(&property)) return integer->value;
  return property.valueText();
}

std::string shown(const Json& value) {
  const std::string text = value.dump();
  return text.size() <= 60 ? text : text.substr(0, 60) + "...";
}

}  // namespace

// Ports are written by number, as in "net.1", also where a request named them by tag.
std::string endText(const std::string& module, int port) { return module + "." + std::to_string(port); }

GraphEditor::GraphEditor(Runtime& runtime, EditorFolder folder, std::string file)
    : runtime_(runtime), folder_(std::move(folder)), file_(std::move(file)) {}

// --- edits ---

GraphEditor::LinkEnds GraphEditor::linkEnds() const {
  // Kept as text because the edit may destroy the links, and the comparison in changeOf() needs
  // them afterwards.
  LinkEnds ends;
  for (const JLinkObj* l : runtime_.links()) {
    ends.emplace_back(endText(l->from->name(), l->fromPort), endText(l->to->name(), l->toPort));
  }
  return ends;
}

// Must run before the first op: it also drops names left in touched_ by an edit that was refused.
void GraphEditor::begin(LinkEnds& links) {
  touched_.clear();
  links = linkEnds();
}

// Each name is kept once, in the order first touched, including names the graph no longer has.
void GraphEditor::touch(const std::string& name) {
  if (std::find(touched_.begin(), touched_.end(), name) == touched_.end()) touched_.push_back(name);
}

// Modules come from touched_, links from comparing the ends before and after. Renaming a to b with
// a link a.0 to c.0 therefore reports that link as removed and b.0 to c.0 as added.
GraphChange GraphEditor::changeOf(const LinkEnds& before) const {
  GraphChange change;
  change.revision = revision_;
  change.base = revision_;
  change.dirty = dirty();
  change.file = file_;
  change.modules = touched_;
  LinkEnds after = linkEnds();
  LinkEnds was = before;
  // set_difference works only on sorted ranges; the order of links is of no interest here.
  std::sort(after.begin(), after.end());
  std::sort(was.begin(), was.end());
  std::set_difference(after.begin(), after.end(), was.begin(), was.end(), std::back_inserter(change.linksAdded));
  std::set_difference(was.begin(), was.end(), after.begin(), after.end(), std::back_inserter(change.linksRemoved));
  return change;
}

// The revision is raised first so that the change carries the new number, with the one before it
// as its base. touched_ may be cleared only after changeOf() has copied it.
GraphEditor::Outcome GraphEditor::finish(Outcome outcome, const LinkEnds& before) {
  outcome.revision = ++revision_;
  if (!outcome.removedLinks.empty()) {
    std::string text = "removed the links to ports that no longer exist:";
    for (const std::string& link : outcome.removedLinks) text += " " + link + ";";
    // Drops the semicolon after the last link.
    text.pop_back();
    outcome.message = text;
  }
  outcome.change = changeOf(before);
  outcome.change.base = revision_ - 1;
  touched_.clear();
  if (observer_ != nullptr) observer_->graphChanged(outcome.change);
  return outcome;
}

// A refused edit throws out of applyAll(), so neither history is altered by it. An edit that
// succeeds empties redo_, whose steps were made for a graph that has now moved on.
GraphEditor::Outcome GraphEditor::apply(const std::vector<EditOp>& ops) {
  LinkEnds before;
  begin(before);
  Outcome outcome;
  Step inverse = applyAll(ops, outcome);
  undo_.push_back(std::move(inverse));
  redo_.clear();
  return finish(std::move(outcome), before);
}

GraphEditor::Outcome GraphEditor::undo() {
  if (undo_.empty()) refuse("nothing to undo");
  LinkEnds before;
  begin(before);
  Outcome outcome;
  // The step is popped only after it has been applied, so a refused undo can be tried again. Its
  // own inverse becomes the redo step.
  Step inverse = applyAll(undo_.back(), outcome);
  undo_.pop_back();
  redo_.push_back(std::move(inverse));
  // Undoing a remove runs add(), which lists the module's name; an undo does not report it as a
  // new one.
  outcome.names.clear();
  return finish(std::move(outcome), before);
}

GraphEditor::Outcome GraphEditor::redo() {
  if (redo_.empty()) refuse("nothing to redo");
  LinkEnds before;
  begin(before);
  Outcome outcome;
  // A redone add comes from the inverse of a remove, so it carries the name, settings and position
  // the module had, and no new name is made up.
  Step inverse = applyAll(redo_.back(), outcome);
  redo_.pop_back();
  undo_.push_back(std::move(inverse));
  return finish(std::move(outcome), before);
}

// Returns the ops that undo the whole list. Steps are joined last first, while the order within a
// step is kept: ops with the inverses [a1] and [b1, b2] give [b1, b2, a1].
GraphEditor::Step GraphEditor::applyAll(const Step& ops, Outcome& outcome) {
  std::vector<Step> inverses;
  inverses.reserve(ops.size());
  try {
    for (const EditOp& op : ops) inverses.push_back(applyOne(op, outcome));
  } catch (const EditRefusal&) {
    // Back to where the edit began: each op's undoing, last op first.
    for (auto step = inverses.rbegin(); step != inverses.rend(); ++step) {
      // Forward within a step, because the inverse of a remove puts the module back before the
      // links that need it.
      for (const EditOp& op : *step) {
        Outcome ignored;
        try {
          applyOne(op, ignored);
        } catch (const EditRefusal& e) {
          // One op that cannot be taken back is logged and the others still run; the caller gets
          // the first refusal and not this one.
          JComponent::debug(std::string("editor: could not take back an op of a refused edit: ") + e.what());
        }
      }
    }
    throw;
  }
  Step undoing;
  for (auto step = inverses.rbegin(); step != inverses.rend(); ++step) {
    undoing.insert(undoing.end(), step->begin(), step->end());
  }
  return undoing;
}

// Each op returns the step that reverses it, in the order to apply it, and must throw EditRefusal
// before changing anything or after putting it back, since applyAll() has no inverse for the op
// that failed.
GraphEditor::Step GraphEditor::applyOne(const EditOp& op, Outcome& outcome) {
  switch (op.kind) {
    case EditOp::Kind::add: return add(op, outcome);
    case EditOp::Kind::remove: return remove(op);
    case EditOp::Kind::move: return move(op);
    case EditOp::Kind::rename: return rename(op);
    case EditOp::Kind::link: return link(op);
    case EditOp::Kind::unlink: return unlink(op);
    case EditOp::Kind::set: return set(op, outcome);
  }
  refuse("unknown edit");
}

JModuleObj& GraphEditor::existing(const std::string& name) const {
  JModuleObj* module = runtime_.find(name);
  if (module == nullptr) {
    refuse("no module named '" + name + "' (it may have been removed from another page)" +
           didYouMean(name, runtime_.moduleNames()));
  }
  return *module;
}

// Returns the reason, or "" for a name that may be used. A dot is refused because it parts module
// and port in a link end.
std::string GraphEditor::nameRefusal(const std::string& name) const {
  if (name.empty()) return "a module needs a name";
  if (name.find('.') != std::string::npos) return "'" + name + "' contains '.': a module name may not";
  if (name.size() > 200) return "a module name is at most 200 characters";
  for (const char c : name) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and names in
    // UTF-8 would be refused.
    if (static_cast<unsigned char>(c) < 0x20) return "a module name may not hold control characters";
  }
  if (runtime_.find(name) != nullptr) return "the graph already has a module named '" + name + "'";
  return "";
}

// Makes a name from the class: "JNetClientObj" loses its J and Obj and becomes "netclient", or
// "netclient-2" if that is taken. The J goes only before a capital letter, and Obj only when
// something is left in front of it, so "JObj" gives "obj".
std::string GraphEditor::freeName(const std::string& className) const {
  std::string base = className;
  if (base.size() > 1 && base[0] == 'J' && std::isupper(static_cast<unsigned char>(base[1]))) base.erase(0, 1);
  if (base.size() > 3 && base.compare(base.size() - 3, 3, "Obj") == 0) base.erase(base.size() - 3);
  std::string name;
  for (const char c : base) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (name.empty()) name = "module";
  if (runtime_.find(name) == nullptr) return name;
  for (int n = 2;; ++n) {
    const std::string candidate = name + "-" + std::to_string(n);
    if (runtime_.find(candidate) == nullptr) return candidate;
  }
}

// Names, settings and properties are tried on a module that is not yet in the graph, so a refusal
// up to that point just drops it. Once runtime_.add() has taken it, a failed startup has to be
// undone through destroy().
GraphEditor::Step GraphEditor::add(const EditOp& op, Outcome& outcome) {
  JClassRegistry& registry = JClassRegistry::instance();
  std::unique_ptr<JModuleObj> module = registry.makeModule(op.className);
  if (!module) refuse("unknown class '" + op.className + "'" + didYouMean(op.className, registry.moduleClassNames()));
  const std::string name = op.name.empty() ? freeName(op.className) : op.name;
  const std::string badName = nameRefusal(name);
  if (!badName.empty()) refuse(badName);

  SettingsRefusal refusal;
  std::vector<SettingsAdjustment> adjusted;
  // An undone remove brings the saved settings in `content`; an add from a page starts from an
  // empty object and sets its properties below.
  if (!ModuleSettings::restore(*module, op.content ? *op.content : Json::object(), &refusal, &adjusted)) {
    refuse(name + ": " + (refusal.key.empty() ? "" : refusal.key + ": ") + refusal.reason);
  }
  // A module being put back has no `properties`, so the checks and the loop below pass it by and
  // its earlier settings are not judged again.
  const std::map<std::string, std::string> errors = errorsOf(*module, op.properties);
  if (!errors.empty()) refuse(name + ": " + errors.begin()->first + ": " + errors.begin()->second);
  for (const auto& item : op.properties.items()) {
    const std::string failure = setProperty(*module, item.key(), item.value());
    if (!failure.empty()) refuse(name + ": " + failure);
  }
  module->bounds.x = op.x;
  module->bounds.y = op.y;

  // The module now belongs to the runtime; the unique_ptr is empty from here on.
  JModuleObj& added = runtime_.add(name, std::move(module), op.position);
  const std::string failure = Runtime::callModule(added, "startup", [&] { added.startup(); });
  if (!failure.empty()) {
    destroy(name);
    refuse("'" + name + "' (" + op.className + ") failed to start: " + failure);
  }
  touch(name);
  if (observer_ != nullptr) observer_->moduleAdded(added);
  // Tells the caller the name, which it cannot know when the request left it out.
  outcome.names.push_back(name);
  return {removeOp(name)};
}

// Closes the module while it is still in the graph, then removes it. A name that is not found is
// ignored, and a failed close does not stop the removal.
void GraphEditor::destroy(const std::string& name) {
  JModuleObj* module = runtime_.find(name);
  if (module == nullptr) return;
  Runtime::callModule(*module, "close", [&] { module->close(); });
  // After remove() the pointer serves only as a key by which the observer can find what it kept
  // for the module; it must not be read through.
  const JModuleObj* key = module;
  runtime_.remove(name);
  touch(name);
  if (observer_ != nullptr) observer_->moduleRemoved(key, name);
}

// All that the undo needs is gathered first: class, position, settings and links. If the settings
// cannot be written, the remove is refused with the graph untouched, since an undo could not
// restore them.
GraphEditor::Step GraphEditor::remove(const EditOp& op) {
  JModuleObj& module = existing(op.name);
  EditOp restore;
  restore.kind = EditOp::Kind::add;
  restore.name = op.name;
  restore.className = module.className();
  restore.x = module.bounds.x;
  restore.y = module.bounds.y;
  restore.position = runtime_.positionOf(op.name);
  JOutputStream out;
  const std::string failure = Runtime::callModule(module, "writeContent", [&] { module.writeContent(out); });
  if (!failure.empty()) refuse("'" + op.name + "' cannot be removed: its settings cannot be kept for undo: " + failure);
  restore.content = contentJson(out);
  // The links go back after the module, each where it stood: in the graph's order, the places
  // taken before any of them went are right once the ones before have been put back.
  Step undoing{restore};
  // Read before destroy(), as the ends and places cannot be asked for afterwards. A link from the
  // module to itself is met once and so is listed once.
  for (const JLinkObj* l : runtime_.links()) {
    if (l->from != &module && l->to != &module) continue;
    undoing.push_back(linkOp(EditOp::Kind::link, endText(l->from->name(), l->fromPort), endText(l->to->name(), l->toPort),
                             runtime_.placeOf(*l)));
  }
  try {
    destroy(op.name);
  } catch (const RuntimeError& e) {
    refuse(e.what());
  }
  return undoing;
}

// The inverse is the same op with the old coordinates: moving from (10, 20) to (50, 60) is undone
// by a move to (10, 20).
GraphEditor::Step GraphEditor::move(const EditOp& op) {
  JModuleObj& module = existing(op.name);
  EditOp back = op;
  back.x = module.bounds.x;
  back.y = module.bounds.y;
  module.bounds.x = op.x;
  module.bounds.y = op.y;
  touch(op.name);
  if (observer_ != nullptr) observer_->moduleChanged(module, op.name);
  return {back};
}

GraphEditor::Step GraphEditor::rename(const EditOp& op) {
  JModuleObj& module = existing(op.name);
  // Checked before nameRefusal(), which would find the module's own name already taken.
  if (op.newName == op.name) return {};
  const std::string badName = nameRefusal(op.newName);
  if (!badName.empty()) refuse(badName);
  try {
    runtime_.rename(op.name, op.newName);
  } catch (const RuntimeError& e) {
    refuse(e.what());
  }
  // Both names are touched, so a receiver can drop the old one and take up the new one. The
  // observer gets the old name, while the module already answers to the new one.
  touch(op.name);
  touch(op.newName);
  if (observer_ != nullptr) observer_->moduleChanged(module, op.name);
  EditOp back = op;
  back.name = op.newName;
  back.newName = op.name;
  return {back};
}

// Finds the module and port number of an end such as "net.1" or one that names its port by tag.
// `input` picks the side, since an input and an output may have the same number; a negative port
// means there is none.
GraphEditor::End GraphEditor::resolve(const std::string& spec, bool input) const {
  ModuleGraph::EndSpec parts;
  if (!ModuleGraph::splitEnd(spec, &parts)) refuse("'" + spec + "' is not of the form name.port");
  End end;
  end.name = parts.module;
  end.module = &existing(parts.module);
  end.port = Runtime::resolvePort(*end.module, input, parts.port);
  if (end.port < 0) {
    refuse("'" + parts.module + "' has no " + (input ? "input" : "output") + " '" + parts.port + "'");
  }
  return end;
}

GraphEditor::Step GraphEditor::link(const EditOp& op) {
  const End from = resolve(op.from, false);
  const End to = resolve(op.to, true);
  try {
    runtime_.link(from.name, from.port, to.name, to.port, op.place);
  } catch (const RuntimeError& e) {
    refuse(e.what());
  }
  // The inverse holds the resolved port numbers, so it does not depend on how the request spelled
  // the ends.
  return {linkOp(EditOp::Kind::unlink, endText(from.name, from.port), endText(to.name, to.port))};
}

GraphEditor::Step GraphEditor::unlink(const EditOp& op) {
  const End from = resolve(op.from, false);
  const End to = resolve(op.to, true);
  for (const JLinkObj* l : runtime_.links()) {
    if (l->from != from.module || l->fromPort != from.port || l->to != to.module || l->toPort != to.port) continue;
    // The place has to be asked for while the link exists. The function returns right after
    // unlink(), because the list being walked has changed.
    const LinkPlace place = runtime_.placeOf(*l);
    runtime_.unlink(*l);
    return {linkOp(EditOp::Kind::link, endText(from.name, from.port), endText(to.name, to.port), place)};
  }
  refuse("there is no link " + op.from + " -> " + op.to);
}

// Checks values without changing the module and collects one error per key. add() and set() report
// the first by key order, while propertyErrors() hands back the whole map.
std::map<std::string, std::string> GraphEditor::errorsOf(JModuleObj& module, const Json& properties) const {
  std::map<std::string, std::string> errors;
  if (properties.empty()) return errors;
  const PropertyList list = propertiesOf(module);
  for (const auto& item : properties.items()) {
    const std::string& key = item.key();
    const Json& value = item.value();
    JProperty* property = list.find(key);
    if (property == nullptr) {
      const std::vector<std::string> names = list.names();
      std::string known;
      for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
      errors[key] = "no property '" + key + "'" + didYouMean(key, names) +
                    (names.empty() ? "; it has none" : "; its properties are " + known);
      continue;
    }
    if (auto* integer = dynamic_cast<JIntegerProperty*>(property)) {
      if (!value.is_number_integer()) {
        errors[key] = shown(value) + " is not an integer";
        continue;
      }
      // Read as a wide integer, so that 3000000000 is compared as it is and not cut to 32 bits
      // first. With a range of 1 to 10, both ends pass and 11 is refused.
      const long long n = value.get<long long>();
      if (n < integer->min || n > integer->max) {
        errors[key] = std::to_string(n) + " is out of range (" + std::to_string(integer->min) + " to " +
                      std::to_string(integer->max) + ")";
      }
      continue;
    }
    if (!value.is_string()) {
      errors[key] = shown(value) + " is not a text";
      continue;
    }
    // Text values also go through the check for settings that name paths, which is given the
    // editor's folder.
    const std::string path = pathSettingRefusal(folder_, module.className(), key, value.get<std::string>());
    if (!path.empty()) errors[key] = path;
  }
  return errors;
}

// Sets one value and returns "" or the reason it failed. The value is put into the property object
// first and then offered to the module, which may throw or refuse it; each case has its own text.
std::string GraphEditor::setProperty(JModuleObj& module, const std::string& key, const Json& value) {
  const PropertyList list = propertiesOf(module);
  JProperty* property = list.find(key);
  if (property == nullptr) return "no property '" + key + "'";
  // A string is taken as it is, because dump() would put quotes around it; the integer 5 becomes
  // "5".
  const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  if (!property->setValueText(text)) return key + ": " + shown(value) + " does not fit the property";
  unsigned char taken = 0;
  const std::string failure = Runtime::callModule(module, "updateProperty", [&] { taken = module.updateProperty(*property); });
  if (!failure.empty()) return key + " = " + shown(value) + " failed: " + failure;
  if (taken == 0) return "the module refused " + key + " = " + shown(value);
  return "";
}

// Sets the keys one by one and, if one fails, puts back those already set, so the op is done whole
// or not at all. New settings may change the number of ports, so links are looked at afterwards.
GraphEditor::Step GraphEditor::set(const EditOp& op, Outcome& outcome) {
  JModuleObj& module = existing(op.name);
  // Values put back by an undo were the module's own, so they skip the checks meant for a page's
  // values.
  if (!op.restoring) {
    const std::map<std::string, std::string> errors = errorsOf(module, op.properties);
    if (!errors.empty()) refuse(op.name + ": " + errors.begin()->first + ": " + errors.begin()->second);
  }

  const PropertyList before = propertiesOf(module);
  EditOp back;
  back.kind = EditOp::Kind::set;
  back.name = op.name;
  back.restoring = true;
  std::vector<std::string> done;
  for (const auto& item : op.properties.items()) {
    const JProperty* was = before.find(item.key());
    if (was == nullptr) refuse(op.name + ": no property '" + item.key() + "'");
    // Noted before the key is set, as both the undo and the taking back below read from here.
    back.properties[item.key()] = valueOf(*was);
    const std::string failure = setProperty(module, item.key(), item.value());
    if (failure.empty()) {
      done.push_back(item.key());
      continue;
    }
    // Last key first, so that values depending on one another are unwound in the opposite order to
    // their setting.
    for (auto key = done.rbegin(); key != done.rend(); ++key) setProperty(module, *key, back.properties[*key]);
    refuse(op.name + ": " + failure);
  }

  // Links to ports the module no longer has go; the undo puts them back after the settings,
  // where they stood (their places all taken before the first goes, as a remove does).
  Step undoing{back};
  // Gathered first and unlinked after the loop, because unlink() changes the list the loop walks.
  std::vector<const JLinkObj*> gone;
  for (const JLinkObj* l : runtime_.links()) {
    if (l->from != &module && l->to != &module) continue;
    // Ports count from 0: a module that goes from 4 outputs to 2 loses the links at ports 2 and 3.
    const bool fromGone = l->fromPort >= l->from->numOutputs;
    const bool toGone = l->toPort >= l->to->numInputs;
    if (!fromGone && !toGone) continue;
    const std::string from = endText(l->from->name(), l->fromPort), to = endText(l->to->name(), l->toPort);
    outcome.removedLinks.push_back(from + " -> " + to);
    undoing.push_back(linkOp(EditOp::Kind::link, from, to, runtime_.placeOf(*l)));
    gone.push_back(l);
  }
  for (const JLinkObj* l : gone) runtime_.unlink(*l);
  touch(op.name);
  if (observer_ != nullptr) observer_->moduleChanged(module, op.name);
  return undoing;
}

// --- questions ---

std::string GraphEditor::linkRefusal(const std::string& from, const std::string& to) {
  // Answers "" when the link could be made, else the reason. Ends that do not resolve are answered
  // with text too, not with an exception, so callers can try pairs freely.
  try {
    const End source = resolve(from, false);
    const End target = resolve(to, true);
    std::string refusal;
    // The check runs through callModule, so a failure in module code comes back as the reason.
    const std::string failure = Runtime::callModule(*source.module, "linkRefusal", [&] {
      refusal = ModuleGraph::linkRefusal(*source.module, source.port, *target.module, target.port);
    });
    if (!failure.empty()) return failure;
    if (!refusal.empty()) return refusal;
    for (const JLinkObj* l : runtime_.links()) {
      if (l->from == source.module && l->fromPort == source.port && l->to == target.module && l->toPort == target.port) {
        return "these ports are already linked";
      }
    }
    return "";
  } catch (const EditRefusal& e) {
    return e.what();
  }
}

std::vector<std::string> GraphEditor::linkTargets(const std::string& from) {
  std::vector<std::string> accepting;
  End source;
  try {
    // Resolved once up front, so that a bad end gives an empty list without trying each port of
    // the graph.
    source = resolve(from, false);
  } catch (const EditRefusal&) {
    return accepting;
  }
  for (const std::string& name : runtime_.moduleNames()) {
    JModuleObj* module = runtime_.find(name);
    if (module == nullptr) continue;
    const int inputs = module->numInputs;
    for (int port = 0; port < inputs; ++port) {
      // Each input port of each module is tried, the source's own module included; linkRefusal()
      // decides.
      if (linkRefusal(from, endText(name, port)).empty()) accepting.push_back(endText(name, port));
    }
  }
  return accepting;
}

std::vector<std::string> GraphEditor::linkSources(const std::string& to) {
  std::vector<std::string> accepting;
  try {
    // Only whether the end exists matters here; linkRefusal() resolves it again for each pair.
    resolve(to, true);
  } catch (const EditRefusal&) {
    return accepting;
  }
  for (const std::string& name : runtime_.moduleNames()) {
    JModuleObj* module = runtime_.find(name);
    if (module == nullptr) continue;
    const int outputs = module->numOutputs;
    for (int port = 0; port < outputs; ++port) {
      if (linkRefusal(endText(name, port), to).empty()) accepting.push_back(endText(name, port));
    }
  }
  return accepting;
}

// A missing module throws EditRefusal, while bad values are returned by key.
std::map<std::string, std::string> GraphEditor::propertyErrors(const std::string& name, const Json& properties) {
  return errorsOf(existing(name), properties);
}

// False covers three cases: the module takes no clicks, it did not use this one, or its call
// failed. A missing module is refused.
bool GraphEditor::click(const std::string& name, double x, double y) {
  JModuleObj& module = existing(name);
  JModuleClick* clicks = clickOf(module);
  if (clicks == nullptr) return false;
  bool taken = false;
  Runtime::callModule(module, "click", [&] { taken = clicks->click(x, y); });
  return taken;
}

// --- files ---

std::string GraphEditor::save(const std::string& path) {
  // An empty path saves to the current file. The path is checked before anything is written.
  const std::filesystem::path target = folder_.graphFile(path.empty() ? file_ : path);
  EditorFolder::writeAtomically(target, GraphFile::saveText(runtime_));
  // Reached only once the file is in place, so a failed save leaves the current name and the saved
  // revision as they were.
  file_ = folder_.relativeName(target);
  savedRevision_ = revision_;
  touched_.clear();
  // The present links are compared with themselves, so no link change is reported, and base equals
  // revision: a save tells of the file and the saved state, not of an edit.
  if (observer_ != nullptr) observer_->graphChanged(changeOf(linkEnds()));
  return file_;
}

// Replaces the whole graph by a file's. Reading and a trial load come first, and only then are the
// running modules destroyed, so the refusals up to there cost nothing.
void GraphEditor::open(const std::string& path) {
  const std::filesystem::path target = folder_.graphFile(path);
  const std::string name = folder_.relativeName(target);
  std::string text;
  try {
    text = GraphFile::readFile(target.string());
  } catch (const GraphFileError& e) {
    refuse(name + ": " + e.reason());
  }
  {
    // Checked in a graph of its own first, unstarted: a file that does not load leaves the
    // running graph as it is.
    Runtime scratch;
    const std::vector<GraphFileError> problems = GraphFile::checkText(text, name, scratch);
    if (!problems.empty()) refuse(problems.front().what());
  }
  // A list taken beforehand, since destroy() changes the graph while the loop runs. Modules go in
  // the reverse of their order.
  const std::vector<std::string> names = runtime_.moduleNames();
  for (auto it = names.rbegin(); it != names.rend(); ++it) destroy(*it);
  try {
    GraphFile::loadText(text, name, runtime_);
  } catch (const GraphFileError& e) {
    refuse(e.what());
  }
  for (const std::string& added : runtime_.moduleNames()) {
    if (JModuleObj* module = runtime_.find(added); module != nullptr && observer_ != nullptr) observer_->moduleAdded(*module);
  }
  file_ = name;
  // The steps name modules and links of the graph that is gone, so they cannot be applied to the
  // new one.
  undo_.clear();
  redo_.clear();
  // The revision goes on counting and does not start again, so numbers stay unique across files;
  // the graph just loaded counts as saved.
  savedRevision_ = ++revision_;
  touched_.clear();
  GraphChange change;
  change.revision = revision_;
  change.base = revision_ - 1;
  // Marks the change as a new graph, which is why no modules or links are listed in it.
  change.whole = true;
  change.file = file_;
  if (observer_ != nullptr) observer_->graphChanged(change);
}

}  // namespace jhost
