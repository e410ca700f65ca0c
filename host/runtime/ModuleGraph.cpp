/*
 * Keeps an ordered list of named modules and the links between their ports, with indexes by name,
 * by module address and by link address into those lists. Each link is one shared entry held in
 * three places: its source's output list, its target's input list and the graph-wide order, and
 * taking it out means clearing all three. Output lists are immutable snapshots that are replaced
 * whole, so a broadcast can walk the one it got after the lock is released. mutex_ guards the
 * structure; module code that judges a new link is called without it.
 */
#include "ModuleGraph.h"

#include <algorithm>

#include "JDataType.h"
#include "JString.h"
#include "ModuleCall.h"

namespace jhost {

// Entries are shared and may outlive the graph in a snapshot, so they are marked removed for
// whoever still holds one.
ModuleGraph::~ModuleGraph() {
  for (auto& entry : links_) entry->removed = true;
}

namespace {

// The place `index` of `list`, or its end.
template <typename List>
typename List::iterator placeIn(List& list, std::size_t index) {
  // An index at or past the size means "append": in a list of 3, index 1 is the second place and 7
  // the end. The test comes first because std::next must not step beyond the end.
  return index >= list.size() ? list.end() : std::next(list.begin(), static_cast<std::ptrdiff_t>(index));
}

}  // namespace

// --- modules ---

JModuleObj& ModuleGraph::add(const std::string& name, std::unique_ptr<JModuleObj> module, JModuleHost* host,
                             std::size_t position) {
  if (!module) throw RuntimeError("add '" + name + "': no module");
  if (name.empty()) throw RuntimeError("add: a module needs a name");
  // splitEnd cuts "name.port" at the first dot, so a module named "a.b" could not be addressed:
  // "a.b.0" would read as module "a", port "b.0".
  if (name.find('.') != std::string::npos) {
    throw RuntimeError("add '" + name + "': a module name may not contain '.'");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Tested before attachHost and the inserts, so a refused add leaves the graph as it was.
  if (byName_.count(name) != 0) throw RuntimeError("add '" + name + "': the name is already used");
  module->attachHost(host, name);
  // The iterator goes into both indexes and the node's address into the module, so both must stay
  // valid while other modules come and go.
  auto node = modules_.emplace(placeIn(modules_, position), this, name, std::move(module));
  byName_.emplace(name, node);
  // `module` has been moved from by now, so the address is read back from the node.
  byModule_.emplace(node->module.get(), node);
  node->module->hostEntry_ = &*node;
  return *node->module;
}

// Walks the list from the front to the node, so the cost grows with the position. An unknown name
// gives kLast.
std::size_t ModuleGraph::positionOf(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = byName_.find(name);
  if (found == byName_.end()) return kLast;
  return static_cast<std::size_t>(std::distance(modules_.begin(), NodeList::const_iterator(found->second)));
}

JModuleObj* ModuleGraph::find(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second->module.get();
}

std::vector<std::string> ModuleGraph::moduleNames() const {
  std::vector<std::string> names;
  std::lock_guard<std::mutex> lock(mutex_);
  names.reserve(modules_.size());
  for (const Node& node : modules_) names.push_back(node.name);
  return names;
}

std::vector<JModuleObj*> ModuleGraph::modules() const {
  std::vector<JModuleObj*> result;
  std::lock_guard<std::mutex> lock(mutex_);
  result.reserve(modules_.size());
  for (const Node& node : modules_) result.push_back(node.module.get());
  return result;
}

// Detaches the module's links while its node is still in byModule_, because detachLocked finds
// both ends through that index; then drops the node and hands the module to the caller. An unknown
// name gives null.
std::unique_ptr<JModuleObj> ModuleGraph::remove(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = byName_.find(name);
  if (found == byName_.end()) return nullptr;
  Node& node = *found->second;
  // Copies are collected first, since detachLocked changes the very lists that are walked here.
  std::vector<std::shared_ptr<GraphLink>> touching;
  for (const LinkSnapshot& port : node.outputs) {
    if (port) touching.insert(touching.end(), port->begin(), port->end());
  }
  for (const LinkList& port : node.inputs) touching.insert(touching.end(), port.begin(), port.end());
  // A link from the module to itself is in both lists.
  std::sort(touching.begin(), touching.end());
  touching.erase(std::unique(touching.begin(), touching.end()), touching.end());
  for (const auto& entry : touching) detachLocked(entry);
  std::unique_ptr<JModuleObj> module = std::move(node.module);
  // The node is erased below while the module lives on with the caller, so its pointer into the
  // node is cleared.
  module->hostEntry_ = nullptr;
  byModule_.erase(module.get());
  // Copied out before the name entry that holds it is erased.
  auto at = found->second;
  byName_.erase(found);
  modules_.erase(at);
  return module;
}

// Moves the entry in byName_ to the new key and updates the name in the node and the module.
// Links, position and byModule_ do not depend on the name and stay. The refusals come before the
// first change.
void ModuleGraph::rename(const std::string& name, const std::string& to) {
  if (to.empty()) throw RuntimeError("rename '" + name + "': a module needs a name");
  if (to.find('.') != std::string::npos) throw RuntimeError("rename '" + name + "': a module name may not contain '.'");
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = byName_.find(name);
  if (found == byName_.end()) throw RuntimeError("rename: no module named '" + name + "'");
  // Must precede the duplicate test, which would find the module's own name and refuse.
  if (name == to) return;
  if (byName_.count(to) != 0) throw RuntimeError("rename '" + name + "': the name '" + to + "' is already used");
  const NodeList::iterator node = found->second;
  byName_.erase(found);
  byName_.emplace(to, node);
  node->name = to;
  node->module->attachHost(node->module->host(), to);
}

// Hands over the modules with their names in list order. Since every link goes, the containers are
// cleared whole instead of detaching link by link; the entries are still marked removed for
// snapshots in use.
std::vector<std::pair<std::string, std::unique_ptr<JModuleObj>>> ModuleGraph::takeAll() {
  std::vector<std::pair<std::string, std::unique_ptr<JModuleObj>>> taken;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : links_) entry->removed = true;
  links_.clear();
  linkPlaces_.clear();
  byName_.clear();
  byModule_.clear();
  taken.reserve(modules_.size());
  for (Node& node : modules_) {
    node.outputs.clear();
    node.inputs.clear();
    node.module->hostEntry_ = nullptr;
    taken.emplace_back(std::move(node.name), std::move(node.module));
  }
  modules_.clear();
  return taken;
}

// --- links ---

ModuleGraph::Node* ModuleGraph::nodeOf(const JModuleObj* module) const {
  // Takes no lock itself: the caller holds mutex_ or otherwise keeps the graph from changing.
  auto it = byModule_.find(module);
  return it == byModule_.end() ? nullptr : &*it->second;
}

// Gives the reason two ports cannot be linked, or "" when they can. outputLinks releases mutex_
// before it returns, so the module code called by linkRefusal runs unlocked and may call back into
// the graph without deadlock.
std::string ModuleGraph::refusal(JModuleObj& from, int fromPort, JModuleObj& to, int toPort) const {
  // Asked first: a second identical link would only deliver every value twice, and a port that
  // takes one link would otherwise report itself full, which hides the real mistake.
  if (const LinkSnapshot existing = outputLinks(from, fromPort, true)) {
    for (const auto& entry : *existing) {
      if (entry->link.to == &to && entry->link.toPort == toPort) return "these ports are already linked";
    }
  }
  return linkRefusal(from, fromPort, to, toPort);
}

// The first failing test decides. Port ranges are tested before the module is asked anything, so
// its methods never get a port it does not have: with 2 outputs, 0 and 1 pass and 2 is refused. A
// failure in module code becomes the refusal's text.
std::string ModuleGraph::linkRefusal(JModuleObj& from, int fromPort, JModuleObj& to, int toPort) {
  const int outputs = from.numOutputs;
  if (fromPort < 0 || fromPort >= outputs) {
    return "'" + from.name() + "' has no output " + std::to_string(fromPort) + " (it has " +
           std::to_string(outputs) + ")";
  }
  const int inputs = to.numInputs;
  if (toPort < 0 || toPort >= inputs) {
    return "'" + to.name() + "' has no input " + std::to_string(toPort) + " (it has " +
           std::to_string(inputs) + ")";
  }
  int outType = 0;
  int inType = 0;
  std::string failure = callModule(from, "outputType", [&] { outType = from.outputType(fromPort); });
  if (!failure.empty()) return "outputType of '" + from.name() + "' failed: " + failure;
  failure = callModule(to, "inputType", [&] { inType = to.inputType(toPort); });
  if (!failure.empty()) return "inputType of '" + to.name() + "' failed: " + failure;
  if (!JDataType::compatible(outType, inType)) {
    return "output " + std::to_string(fromPort) + " of '" + from.name() + "' carries " +
           JDataType::typeName(outType) + " but input " + std::to_string(toPort) + " of '" +
           to.name() + "' takes " + JDataType::typeName(inType);
  }
  unsigned char allowed = 0;
  failure = callModule(from, "outputAllowed", [&] { allowed = from.outputAllowed(fromPort); });
  if (!failure.empty()) return "outputAllowed of '" + from.name() + "' failed: " + failure;
  if (!allowed) {
    return "output " + std::to_string(fromPort) + " of '" + from.name() + "' takes no more links";
  }
  // `allowed` is reused; a call that fails returns before the old answer could be read.
  failure = callModule(to, "inputAllowed", [&] { allowed = to.inputAllowed(toPort); });
  if (!failure.empty()) return "inputAllowed of '" + to.name() + "' failed: " + failure;
  if (!allowed) {
    return "input " + std::to_string(toPort) + " of '" + to.name() + "' takes no more links";
  }
  return "";
}

// Stores a new list rather than editing the old one, so a snapshot already handed out keeps its
// links. The slots grow on demand: setting port 2 on a node with none makes three, the first two
// null. A port without links is null, never an empty list. Needs mutex_ held.
void ModuleGraph::setOutput(Node& node, int port, LinkList links) {
  const auto index = static_cast<std::size_t>(port);
  if (node.outputs.size() <= index) node.outputs.resize(index + 1);
  node.outputs[index] = links.empty() ? nullptr : std::make_shared<const LinkList>(std::move(links));
}

// Tests only that both modules are in the graph, before changing anything; the ports must be valid
// already, which refusal finds out. The returned link lives inside the shared entry, so it lasts
// until the entry is detached and the last snapshot holding it is gone.
JLinkObj& ModuleGraph::link(JModuleObj& from, int fromPort, JModuleObj& to, int toPort, const LinkPlace& place) {
  auto entry = std::make_shared<GraphLink>(&from, fromPort, &to, toPort);
  std::lock_guard<std::mutex> lock(mutex_);
  Node* source = nodeOf(&from);
  Node* target = nodeOf(&to);
  if (source == nullptr || target == nullptr) throw RuntimeError("link: a module is not in this graph");
  // Set before the entry enters a list, so no reader of a snapshot finds it unset.
  entry->toEntry = target;
  const auto out = static_cast<std::size_t>(fromPort);
  LinkList links;
  if (out < source->outputs.size() && source->outputs[out]) links = *source->outputs[out];
  links.insert(placeIn(links, place.onOutput), entry);
  setOutput(*source, fromPort, std::move(links));
  const auto in = static_cast<std::size_t>(toPort);
  if (target->inputs.size() <= in) target->inputs.resize(in + 1);
  // Edited in place, unlike an output list: the input lists are read under mutex_ here and not
  // handed out as snapshots.
  LinkList& inputLinks = target->inputs[in];
  inputLinks.insert(placeIn(inputLinks, place.onInput), entry);
  // The link's address leads to its place in the order, which is how unlink and placeOf get from a
  // plain JLinkObj to the shared entry.
  linkPlaces_.emplace(&entry->link, links_.insert(placeIn(links_, place.order), entry));
  return entry->link;
}

// Finds the three positions that link() accepts, so a link can be put back where it was; ask
// before unlinking. For B in an output list A, B, C, onOutput is 1, and inserting at 1 into A, C
// restores the order. An unknown link gives a default LinkPlace.
LinkPlace ModuleGraph::placeOf(const JLinkObj& link) const {
  LinkPlace place;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = linkPlaces_.find(&link);
  if (found == linkPlaces_.end()) return place;
  const std::shared_ptr<GraphLink>& entry = *found->second;
  place.order = static_cast<std::size_t>(std::distance(links_.begin(), LinkOrder::const_iterator(found->second)));
  const auto indexIn = [&](const LinkList& list) {
    return static_cast<std::size_t>(std::find(list.begin(), list.end(), entry) - list.begin());
  };
  if (const Node* source = nodeOf(link.from)) {
    const auto out = static_cast<std::size_t>(link.fromPort);
    if (out < source->outputs.size() && source->outputs[out]) place.onOutput = indexIn(*source->outputs[out]);
  }
  if (const Node* target = nodeOf(link.to)) {
    const auto in = static_cast<std::size_t>(link.toPort);
    if (in < target->inputs.size()) place.onInput = indexIn(target->inputs[in]);
  }
  return place;
}

// Takes the entry out of all three places, with mutex_ held. The caller's pointer must not be an
// element of those lists, since erasing it would leave `entry` dangling.
void ModuleGraph::detachLocked(const std::shared_ptr<GraphLink>& entry) {
  // Lets a broadcast that still walks an older snapshot tell that this link is gone.
  entry->removed = true;
  const JLinkObj& l = entry->link;
  if (Node* source = nodeOf(l.from)) {
    const auto out = static_cast<std::size_t>(l.fromPort);
    if (out < source->outputs.size() && source->outputs[out]) {
      LinkList links = *source->outputs[out];
      links.erase(std::remove(links.begin(), links.end(), entry), links.end());
      setOutput(*source, l.fromPort, std::move(links));
    }
  }
  if (Node* target = nodeOf(l.to)) {
    const auto in = static_cast<std::size_t>(l.toPort);
    if (in < target->inputs.size()) {
      LinkList& links = target->inputs[in];
      links.erase(std::remove(links.begin(), links.end(), entry), links.end());
    }
  }
  auto found = linkPlaces_.find(&l);
  if (found != linkPlaces_.end()) {
    links_.erase(found->second);
    linkPlaces_.erase(found);
  }
}

bool ModuleGraph::unlink(const JLinkObj& link) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = linkPlaces_.find(&link);
  if (found == linkPlaces_.end()) return false;
  // A copy, not a reference: detachLocked erases the list element that holds this pointer.
  const std::shared_ptr<GraphLink> entry = *found->second;
  detachLocked(entry);
  return true;
}

std::vector<const JLinkObj*> ModuleGraph::links() const {
  std::vector<const JLinkObj*> result;
  std::lock_guard<std::mutex> lock(mutex_);
  result.reserve(links_.size());
  for (const auto& entry : links_) result.push_back(&entry->link);
  return result;
}

// `locked` asks for the lock to be taken here; it does not say that the caller has it. Passing
// true while holding mutex_ would deadlock, and with false the caller must keep the graph from
// changing during the call. Null means an unknown module, a port out of range or no links.
LinkSnapshot ModuleGraph::outputLinks(const JModuleObj& module, int port, bool locked) const {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  if (locked) lock.lock();
  const Node* node = nodeOf(&module);
  if (node == nullptr || port < 0 || static_cast<std::size_t>(port) >= node->outputs.size()) return nullptr;
  return node->outputs[static_cast<std::size_t>(port)];
}

LinkSnapshot ModuleGraph::broadcastLinks(const JModuleObj& module, int port) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node* node = nodeOf(&module);
  if (node == nullptr) return nullptr;
  // Counted before the port is looked at, so a value sent to an output without links counts too.
  ModuleEntry::count(node->valuesOut);
  if (port < 0 || static_cast<std::size_t>(port) >= node->outputs.size()) return nullptr;
  return node->outputs[static_cast<std::size_t>(port)];
}

// The lock keeps the node in place during the reads. Relaxed loads suffice for plain counts that
// order no other memory; the two are not read as one step.
ModuleGraph::Figures ModuleGraph::figures(const JModuleObj& module) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Node* node = nodeOf(&module);
  if (node == nullptr) return {};
  return {node->valuesIn.load(std::memory_order_relaxed), node->valuesOut.load(std::memory_order_relaxed)};
}

// Takes no lock here, so the caller must keep the module in the graph during the call.
std::uint64_t ModuleGraph::inputDeliveries(const JModuleObj& module, int port) const {
  const ModuleEntry* entry = hostEntryOf(module);
  const auto index = static_cast<std::size_t>(port);
  if (entry == nullptr || port < 0 || index >= entry->inputDeliveries.size()) return 0;
  return entry->inputDeliveries[index];
}

int ModuleGraph::linkCount(const JModuleObj& module, bool input, int port) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Node* node = nodeOf(&module);
  if (node == nullptr || port < 0) return 0;
  const auto index = static_cast<std::size_t>(port);
  if (input) return index < node->inputs.size() ? static_cast<int>(node->inputs[index].size()) : 0;
  // An output that was never linked may have no slot, and one whose links are gone has a null
  // slot; both count 0.
  return index < node->outputs.size() && node->outputs[index] ? static_cast<int>(node->outputs[index]->size()) : 0;
}

// --- "name.port" ---

bool ModuleGraph::splitEnd(const std::string& spec, EndSpec* end) {
  // Only the first dot splits: "osc.out.left" gives module "osc" and port "out.left", so a tag may
  // contain dots. ".0" and "osc." are refused with `end` untouched.
  const std::size_t dot = spec.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == spec.size()) return false;
  end->module = spec.substr(0, dot);
  end->port = spec.substr(dot + 1);
  return true;
}

// Digits are taken as a port number even if a tag reads the same; other text is compared with the
// tags, and the lowest matching port wins. With 2 inputs, "1" gives 1 and "2" gives -1 without
// asking for tags.
int ModuleGraph::resolvePort(JModuleObj& module, bool input, const std::string& spec) {
  const int count = input ? module.numInputs : module.numOutputs;
  // Nine digits at most, so std::stoi cannot overflow a 32-bit int; a longer run of digits is
  // treated as a tag.
  const bool isNumber = !spec.empty() && spec.size() <= 9 &&
                        std::all_of(spec.begin(), spec.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (isNumber) {
    const int port = std::stoi(spec);
    return port < count ? port : -1;
  }
  int found = -1;
  for (int port = 0; port < count && found < 0; ++port) {
    JString tag;
    // The returned message is dropped on purpose of the search: a tag call that fails is written
    // to the debug channel, `tag` keeps its initial value and the loop carries on.
    callModule(module, input ? "inputTag" : "outputTag",
               [&] { tag = input ? module.inputTag(port) : module.outputTag(port); });
    if (tag.str() == spec) found = port;
  }
  return found;
}

}  // namespace jhost
