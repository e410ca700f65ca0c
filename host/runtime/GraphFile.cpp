#include "GraphFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "JClassRegistry.h"
#include "ClosestName.h"
#include "JContent.h"
#include "JContentJson.h"
#include "JModuleNeeds.h"
#include "JsonMistake.h"
#include "JsonNesting.h"
#include "ModuleSettings.h"
#include "ModuleCall.h"
#include "ModuleGraph.h"
#include "OrderedJsonParser.h"
#include "platform/SystemPlatform.h"
#include "PortSettingHint.h"

namespace jhost {

using Json = nlohmann::ordered_json;

// No graph needs more than a handful of levels; a limit keeps a hostile file from driving the
// parser and the checks below into deep recursion.
constexpr int kMaxNesting = 64;

// Far beyond any graph a person writes, and small enough that reading and parsing one stays
// within memory and seconds. A saved graph takes some 230 bytes per module and link, so this
// holds about 280,000 of each.
constexpr std::uint64_t kLargestFile = 64ull << 20;

namespace {

const char* const kFormat = "jhost-graph";
const int kVersion = 1;

// Stands in for the runtime while a file's modules are checked, so that a module asking how many
// links its ports have (inputAllowed) counts the links of the file made so far.
class StagingHost : public JModuleHost {
 public:
  explicit StagingHost(const ModuleGraph* staged) : staged_(staged) {}
  void broadcast(JModuleObj&, int) override {}
  void repaint(JModuleObj&, const JFRect&) override {}
  int linkCount(const JModuleObj& module, bool input, int port) const override {
    return staged_->linkCount(module, input, port);
  }

 private:
  const ModuleGraph* staged_;
};

struct StagedLink {
  std::string from;
  int fromPort;
  std::string to;
  int toPort;
};

class Loader {
 public:
  Loader(const std::string& fileName, Runtime& runtime, std::vector<std::string>* warnings,
         const GraphLoadChecks& checks = {})
      : file_(fileName), runtime_(runtime), warnings_(warnings), checks_(checks), staging_(&staged_) {}

  // Checking: a refused module or link is noted and the next one examined, so that one pass names
  // every problem; nothing is committed when there was one, and nothing is started at all.
  std::vector<GraphFileError> check(const std::string& text) {
    checking_ = true;
    try {
      load(text);
    } catch (const GraphFileError& e) {
      problems_.push_back(e);
    }
    // Links to ports that one setting would add were told once, at the first: now with them all.
    for (const PortHintGroup& group : portHints_) {
      if (group.ports.size() < 2) continue;
      problems_[group.problem] = GraphFileError(file_, group.place,
                                                PortSettingFinder::reason(group.module, group.input, group.ports, group.hint));
    }
    return problems_;
  }

  void load(const std::string& text) {
    const Json doc = parse(text);
    if (!doc.is_object()) fail("document", "must be a JSON object");
    checkKeys(doc, "", {"format", "version", "modules", "links"});
    checkHeader(doc);
    if (!doc.contains("modules")) fail("modules", "missing");
    const Json& modules = doc["modules"];
    if (!modules.is_array()) fail("modules", "must be an array");
    for (std::size_t i = 0; i < modules.size(); ++i) attempt([&] { stageModule(modules[i], i); }, modules[i]);
    if (doc.contains("links")) {
      const Json& links = doc["links"];
      if (!links.is_array()) fail("links", "must be an array");
      for (std::size_t i = 0; i < links.size(); ++i) attempt([&] { stageLink(links[i], i); }, Json());
    }
    if (!problems_.empty()) return;
    commit();
  }

 private:
  // A link to a module that was itself refused while checking: its problem is already told.
  struct SkippedLink {};

  void attempt(const std::function<void()>& stage, const Json& moduleEntry) {
    try {
      stage();
    } catch (const GraphFileError& e) {
      if (!checking_) throw;
      problems_.push_back(e);
      if (moduleEntry.is_object() && moduleEntry.contains("name") && moduleEntry["name"].is_string()) {
        refusedNames_.insert(moduleEntry["name"].get<std::string>());
      }
    } catch (const SkippedLink&) {
    }
  }

  [[noreturn]] void fail(const std::string& place, const std::string& reason) const {
    throw GraphFileError(file_, place, reason);
  }

  // Kept only when the whole file loads: a refused file has one word to say, its refusal.
  void warn(const std::string& place, const std::string& text) { pendingWarnings_.push_back(file_ + ": " + place + ": " + text); }

  Json parse(const std::string& text) const {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
      fail("file", "the file is empty: a graph file is a JSON object, at least "
                   "{\"format\": \"jhost-graph\", \"version\": 1, \"modules\": []} (docs/graph-file.md)");
    }
    // The parser takes a zero byte for the end of the input and would load what stands before it.
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos) fail(lineAndColumn(text, zero), "a zero byte: a graph file is text");
    // Only the text before the first bracket nested too deep is parsed: an error the parser
    // finds in it comes first, and reaching its end means the nesting is at fault. (The
    // parser's own depth callback would cost time quadratic in the number of objects.)
    const std::size_t tooDeep = firstTooDeep(text, kMaxNesting);
    const std::string_view input =
        tooDeep == std::string::npos ? std::string_view(text) : std::string_view(text).substr(0, tooDeep);
    try {
      return parseOrderedJson(input);
    } catch (const Json::parse_error& e) {
      if (tooDeep != std::string::npos && e.byte > input.size()) {
        fail("document", "nested deeper than " + std::to_string(kMaxNesting) + " levels");
      }
      // The parser's message reads "[json.exception.parse_error.101] parse error at line 3,
      // column 7: <what>"; the place is its line and column. Taken apart by hand: the message
      // quotes the offending token, which a hostile file can make as long as it likes.
      const std::string message = e.what();
      const std::size_t at = message.find("at line ");
      const std::size_t colon = at == std::string::npos ? at : message.find(": ", at);
      if (colon != std::string::npos) {
        const std::string parserSays = message.substr(colon + 2);
        std::size_t place = std::string::npos;
        const std::string words = JsonMistake::inWords(text, e.byte, parserSays, &place);
        if (!words.empty()) fail(place == std::string::npos ? message.substr(at + 3, colon - at - 3) : lineAndColumn(text, place),
                                 "not JSON: " + words);
        fail(message.substr(at + 3, colon - at - 3), "not JSON: " + shortened(parserSays));
      }
      fail("byte " + std::to_string(e.byte), "not JSON: " + shortened(message));
    } catch (const Json::exception& e) {
      // A number too large for any integer or double, and the like.
      fail("document", std::string("not JSON this host can read: ") + e.what());
    }
  }

  // "line 3, column 7" of the byte at `offset`, counted from 1 as the parser counts them.
  static std::string lineAndColumn(const std::string& text, std::size_t offset) {
    std::size_t line = 1, lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i) {
      if (text[i] == '\n') {
        ++line;
        lineStart = i + 1;
      }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
  }

  // A reason stays one readable line even when it quotes a huge token.
  static std::string shortened(const std::string& text) {
    constexpr std::size_t kLongest = 200;
    return text.size() <= kLongest ? text : text.substr(0, kLongest) + "...";
  }

  static std::string join(const std::string& place, const std::string& key) {
    return place.empty() ? key : place + "." + key;
  }

  // Unknown keys are refused: a misspelt key would otherwise be silently ignored.
  void checkKeys(const Json& object, const std::string& place,
                 std::initializer_list<const char*> known) const {
    for (const auto& item : object.items()) {
      bool found = false;
      for (const char* k : known) found = found || item.key() == k;
      if (found) continue;
      const std::vector<std::string> keys(known.begin(), known.end());
      fail(join(place, item.key()), "unknown key" + didYouMean(item.key(), keys) + "; the keys here are " + listed(keys));
    }
  }

  void checkHeader(const Json& doc) const {
    if (!doc.contains("format")) fail("format", "missing");
    if (!doc["format"].is_string() || doc["format"].get<std::string>() != kFormat) {
      fail("format", std::string("must be \"") + kFormat + "\"");
    }
    if (!doc.contains("version")) fail("version", "missing");
    if (!doc["version"].is_number_integer()) fail("version", "must be an integer");
    if (doc["version"].get<long long>() != kVersion) {
      fail("version", "version " + doc["version"].dump() + " is not supported (this host reads " +
                          std::to_string(kVersion) + ")");
    }
  }

  const std::string& requireString(const Json& object, const std::string& place,
                                   const char* key) const {
    if (!object.contains(key)) fail(join(place, key), "missing");
    if (!object[key].is_string()) fail(join(place, key), "must be a string");
    return object[key].get_ref<const std::string&>();
  }

  void stageModule(const Json& entry, std::size_t index) {
    const std::string place = "modules[" + std::to_string(index) + "]";
    if (!entry.is_object()) fail(place, "must be an object");
    checkKeys(entry, place, {"name", "class", "position", "content"});

    const std::string& name = requireString(entry, place, "name");
    const std::string namePlace = place + ".name";
    if (name.empty()) fail(namePlace, "must not be empty");
    if (name.find('.') != std::string::npos) fail(namePlace, "'" + name + "' contains '.'");
    if (staged_.find(name) != nullptr) {
      const std::vector<std::string> names = staged_.moduleNames();
      const auto earlier = std::find(names.begin(), names.end(), name) - names.begin();
      fail(namePlace, "duplicate name '" + name + "' (also modules[" + std::to_string(earlier) + "])");
    }
    if (runtime_.find(name) != nullptr) {
      fail(namePlace, "the graph already has a module named '" + name + "'");
    }

    const std::string& className = requireString(entry, place, "class");
    std::unique_ptr<JModuleObj> created = JClassRegistry::instance().makeModule(className);
    if (!created) {
      fail(place + ".class", "unknown class '" + className + "'" +
                                 didYouMean(className, JClassRegistry::instance().moduleClassNames()));
    }
    // Staged at once (a module may ask its host while it reads its settings), and taken back
    // when any of the checks below refuses it.
    JModuleObj& module = staged_.add(name, std::move(created), &staging_);
    try {
      restore(module, entry, place);
    } catch (...) {
      staged_.remove(name);
      throw;
    }
  }

  // The position and settings of a staged module.
  void restore(JModuleObj& module, const Json& entry, const std::string& place) {
    if (entry.contains("position")) {
      const Json& position = entry["position"];
      if (!position.is_array() || position.size() != 2 || !position[0].is_number() ||
          !position[1].is_number()) {
        fail(place + ".position", "must be [x, y]");
      }
      const double x = position[0].get<double>();
      const double y = position[1].get<double>();
      if (!std::isfinite(x) || !std::isfinite(y)) fail(place + ".position", "must be finite");
      module.bounds.x = x;
      module.bounds.y = y;
    }

    Json content = Json::object();
    if (entry.contains("content")) {
      content = entry["content"];
      if (!content.is_object()) fail(place + ".content", "must be an object");
    }
    SettingsRefusal refusal;
    std::vector<SettingsAdjustment> adjusted;
    if (!ModuleSettings::restore(module, content, &refusal, &adjusted)) {
      fail(refusal.key.empty() ? place + ".content" : place + ".content." + refusal.key, refusal.reason);
    }
    for (const SettingsAdjustment& a : adjusted) {
      warn(place + ".content." + a.key, a.given + (a.insideRange ? " is not a value it takes (its debug line says why), "
                                                                 : " is out of range, ") + a.used + " used");
    }
    contents_[entry["name"].get<std::string>()] = content;
    checkNeeds(module, entry["name"].get<std::string>(), content, place);
  }

  // A needed setting left out, a file to read that is not there: problems of a check, warnings
  // of a load (a missing file it cannot work without refuses a load that checks files).
  void checkNeeds(JModuleObj& module, const std::string& name, const Json& content, const std::string& place) {
    JModuleNeeds* needs = needsOf(module);
    if (needs == nullptr) return;
    std::vector<JModuleNeeds::Setting> settings;
    std::vector<JModuleNeeds::File> files;
    Runtime::callModule(module, "needs", [&] {
      settings = needs->settingsNeeded();
      files = needs->filesRead();
    });
    for (const JModuleNeeds::Setting& setting : settings) {
      if (content.contains(setting.key)) continue;
      note(place + ".content", "\"" + setting.key + "\" is missing, and '" + name + "' has no useful default: give " +
                                   setting.hint);
    }
    if (!checking_ && !checks_.files) return;
    for (const JModuleNeeds::File& file : files) {
      std::error_code ec;
      const std::filesystem::path path = std::filesystem::absolute(file.path, ec).make_preferred();
      if (ec || std::filesystem::exists(path, ec)) continue;
      const std::string reason = "'" + name + "' reads '" + file.path + "' (" + file.use + ") when it starts, and there is none in " +
                                 path.parent_path().string() + (file.required || file.without.empty() ? "" : ": without it " + file.without);
      if (checking_ || file.required) {
        note(place, reason, true);
      } else {
        warn(place, reason);
      }
    }
  }

  // A problem of a check, or a warning of a load (a refusal when `refuse`).
  void note(const std::string& place, const std::string& reason, bool refuse = false) {
    if (checking_) {
      problems_.push_back(GraphFileError(file_, place, reason));
    } else if (refuse) {
      fail(place, reason);
    } else {
      warn(place, reason);
    }
  }

  // "name.port" of one end of a link: the module and port, or a failure at `place`.
  std::pair<JModuleObj*, int> resolveEnd(const Json& entry, const std::string& linkPlace,
                                         const char* key, bool input, std::string* moduleName) {
    const std::string place = linkPlace + "." + key;
    const std::string& spec = requireString(entry, linkPlace, key);
    ModuleGraph::EndSpec end;
    if (!ModuleGraph::splitEnd(spec, &end)) fail(place, "'" + spec + "' is not of the form name.port");
    *moduleName = end.module;
    JModuleObj* module = staged_.find(end.module);
    if (module == nullptr && refusedNames_.count(end.module) != 0) throw SkippedLink();
    if (module == nullptr) {
      fail(place, "no module named '" + end.module + "' in this file" + didYouMean(end.module, staged_.moduleNames()));
    }
    const int number = ModuleGraph::resolvePort(*module, input, end.port);
    if (number < 0) explainBySetting(*module, end.module, input, end.port, place);
    if (number < 0) {
      const std::vector<std::string> tags = portTags(*module, input);
      const std::string side = input ? "input" : "output";
      fail(place, "'" + end.module + "' has no " + side + " '" + end.port + "'" + didYouMean(end.port, tags) +
                      (tags.empty() ? "; it has no " + side + "s" : "; its " + side + "s are " + listed(tags)));
    }
    return {module, number};
  }

  // A port the module has only with another setting: refused with what to set, once for all the
  // links of a check that need the same setting (they are added to the first one's problem).
  void explainBySetting(JModuleObj& module, const std::string& name, bool input, const std::string& port,
                        const std::string& place) {
    auto content = contents_.find(name);
    if (content == contents_.end()) return;
    const std::optional<PortSettingHint> hint = finder_.find(name, module.className(), content->second, input, port);
    if (!hint) return;
    if (checking_) {
      for (PortHintGroup& group : portHints_) {
        if (group.module != name || group.input != input || group.hint.key != hint->key) continue;
        group.ports.push_back(port);
        group.hint.needed = std::max(group.hint.needed, hint->needed);
        throw SkippedLink();
      }
      portHints_.push_back({problems_.size(), place, name, input, *hint, {port}});
    }
    fail(place, PortSettingFinder::reason(name, input, {port}, *hint));
  }

  static std::vector<std::string> portTags(JModuleObj& module, bool input) {
    std::vector<std::string> tags;
    const int count = input ? module.numInputs : module.numOutputs;
    for (int port = 0; port < count; ++port) {
      JString tag;
      Runtime::callModule(module, input ? "inputTag" : "outputTag",
                           [&] { tag = input ? module.inputTag(port) : module.outputTag(port); });
      tags.push_back(tag.str().empty() ? std::to_string(port) : tag.str());
    }
    return tags;
  }

  // "a, b, c", cut short after a line's worth (a module can have hundreds of ports).
  static std::string listed(const std::vector<std::string>& names) {
    constexpr std::size_t kLongest = 160;
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (text.size() > kLongest) return text + ", ... (" + std::to_string(names.size()) + " in all)";
      text += (i == 0 ? "" : ", ") + names[i];
    }
    return text;
  }

  void stageLink(const Json& entry, std::size_t index) {
    const std::string place = "links[" + std::to_string(index) + "]";
    if (!entry.is_object()) fail(place, "must be an object");
    checkKeys(entry, place, {"from", "to"});
    StagedLink link;
    auto [from, fromPort] = resolveEnd(entry, place, "from", false, &link.from);
    auto [to, toPort] = resolveEnd(entry, place, "to", true, &link.to);
    link.fromPort = fromPort;
    link.toPort = toPort;
    const std::string refusal = staged_.refusal(*from, fromPort, *to, toPort);
    if (!refusal.empty()) fail(place, refusal);
    staged_.link(*from, fromPort, *to, toPort);
    links_.push_back(link);
  }

  // Everything checked: move the modules into the runtime, link them, start them. A failure
  // here (the runtime disagreeing with the staging) takes back what was added.
  void commit() {
    std::vector<std::string> added;
    try {
      for (auto& [name, module] : staged_.takeAll()) {
        module->detachHost();
        runtime_.add(name, std::move(module));
        added.push_back(name);
      }
      for (const auto& l : links_) runtime_.link(l.from, l.fromPort, l.to, l.toPort);
    } catch (const RuntimeError& e) {
      for (auto it = added.rbegin(); it != added.rend(); ++it) runtime_.remove(*it);
      fail("graph", e.what());
    }
    if (warnings_ != nullptr) warnings_->insert(warnings_->end(), pendingWarnings_.begin(), pendingWarnings_.end());
    if (checking_) return;
    for (const auto& name : added) runtime_.startup(name);
  }

  // The links whose ports one setting of one module would add: told as one problem.
  struct PortHintGroup {
    std::size_t problem;  // its place in problems_
    std::string place;
    std::string module;
    bool input;
    PortSettingHint hint;
    std::vector<std::string> ports;
  };

  std::string file_;
  Runtime& runtime_;
  std::vector<std::string>* warnings_;
  GraphLoadChecks checks_;
  std::map<std::string, Json> contents_;  // each staged module's content, as the file gave it
  PortSettingFinder finder_;
  std::vector<PortHintGroup> portHints_;
  std::vector<std::string> pendingWarnings_;
  bool checking_ = false;
  std::vector<GraphFileError> problems_;
  std::set<std::string> refusedNames_;
  StagingHost staging_;
  ModuleGraph staged_;  // its modules (when not committed) are destroyed before staging_
  std::vector<StagedLink> links_;
};

// "80 MiB": a size in whole mebibytes, rounded up, so that a file just over the limit does not
// read as being at it.
std::string mebibytes(std::uint64_t bytes) {
  constexpr std::uint64_t kMebibyte = 1ull << 20;
  return std::to_string((bytes + kMebibyte - 1) / kMebibyte) + " MiB";
}

// A position written as integers when it is whole, as people write it by hand.
Json number(double value) {
  if (std::floor(value) == value && std::fabs(value) < 1e15) return static_cast<long long>(value);
  return value;
}

// How a saved link names a port: by its tag when that finds exactly this port again, else by
// its number.
std::string portSpec(JModuleObj& module, bool input, int port) {
  JString tag;
  callModule(module, input ? "inputTag" : "outputTag",
             [&] { tag = input ? module.inputTag(port) : module.outputTag(port); });
  const std::string text = tag.str();
  const int count = input ? module.numInputs : module.numOutputs;
  bool unique = !text.empty();
  for (int p = 0; p < count && unique; ++p) {
    if (p == port) continue;
    JString other;
    callModule(module, input ? "inputTag" : "outputTag",
               [&] { other = input ? module.inputTag(p) : module.outputTag(p); });
    unique = other.str() != text;
  }
  if (unique && ModuleGraph::resolvePort(module, input, text) == port) return text;
  return std::to_string(port);
}

}  // namespace

GraphFileError::GraphFileError(const std::string& file, const std::string& place,
                                 const std::string& reason)
    : std::runtime_error(file + ": " + place + ": " + reason),
      file_(file),
      place_(place),
      reason_(reason) {}

std::string GraphFile::readFile(const std::string& path) {
  platform::FileRefusal refusal;
  std::string text;
  if (platform::readRegularFile(path, kLargestFile, &text, &refusal)) return text;
  using Kind = platform::FileRefusal::Kind;
  switch (refusal.kind) {
    case Kind::folder:
      throw GraphFileError(path, "file", "is a folder, not a graph file");
    case Kind::namedPipe:
      throw GraphFileError(path, "file", "is a FIFO (a named pipe), not a graph file: give the graph file itself");
    case Kind::device:
      throw GraphFileError(path, "file", "is a device, not a graph file: give the graph file itself");
    case Kind::socket:
      throw GraphFileError(path, "file", "is a socket, not a graph file: give the graph file itself");
    case Kind::other:
      throw GraphFileError(path, "file", "is not a regular file, so not a graph file: give the graph file itself");
    case Kind::tooLarge:
      throw GraphFileError(path, "file", "the file is " + mebibytes(refusal.size) + "; graph files are at most " +
                                             mebibytes(kLargestFile));
    case Kind::cannotOpen:
    case Kind::readFailed:
      break;
  }
  throw GraphFileError(path, "file", "cannot be read: " + refusal.reason);
}

void GraphFile::load(const std::string& path, Runtime& runtime, std::vector<std::string>* warnings) {
  loadText(readFile(path), path, runtime, warnings);
}

void GraphFile::loadText(const std::string& text, const std::string& fileName, Runtime& runtime,
                          std::vector<std::string>* warnings, const GraphLoadChecks& checks) {
  Loader(fileName, runtime, warnings, checks).load(text);
}

std::vector<GraphFileError> GraphFile::check(const std::string& path, Runtime& runtime,
                                               std::vector<std::string>* warnings) {
  std::string text;
  try {
    text = readFile(path);
  } catch (const GraphFileError& e) {
    return {e};
  }
  return checkText(text, path, runtime, warnings);
}

std::vector<GraphFileError> GraphFile::checkText(const std::string& text, const std::string& fileName,
                                                   Runtime& runtime, std::vector<std::string>* warnings) {
  return Loader(fileName, runtime, warnings).check(text);
}

std::string GraphFile::saveText(Runtime& runtime) {
  Json doc = Json::object();
  doc["format"] = kFormat;
  doc["version"] = kVersion;
  Json modules = Json::array();
  std::map<const JModuleObj*, std::string> names;
  for (const std::string& name : runtime.moduleNames()) {
    JModuleObj* module = runtime.find(name);
    if (module == nullptr) continue;
    names[module] = name;
    JOutputStream out;
    callModule(*module, "writeContent", [&] { module->writeContent(out); });
    Json entry = Json::object();
    entry["name"] = name;
    entry["class"] = module->className();
    entry["position"] = Json::array({number(module->bounds.x), number(module->bounds.y)});
    entry["content"] = contentJson(out);
    modules.push_back(std::move(entry));
  }
  doc["modules"] = std::move(modules);
  Json links = Json::array();
  for (const JLinkObj* link : runtime.links()) {
    Json entry = Json::object();
    entry["from"] = names[link->from] + "." + portSpec(*link->from, false, link->fromPort);
    entry["to"] = names[link->to] + "." + portSpec(*link->to, true, link->toPort);
    links.push_back(std::move(entry));
  }
  doc["links"] = std::move(links);
  return doc.dump(2) + "\n";
}

void GraphFile::save(const std::string& path, Runtime& runtime) {
  const std::string text = saveText(runtime);
  // Written beside the target and renamed over it, so a failed save never leaves half a graph.
  // A link is followed (the file it names is replaced, the link stays), and only a regular file
  // is ever replaced: renaming over a device or a pipe would put a file in its place.
  std::string target = path;
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (!ec) target = resolved.string();
    if (!std::filesystem::is_regular_file(target, ec)) {
      throw GraphFileError(path, "file", "cannot be written: not a regular file");
    }
  }
  const std::string temporary = target + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      throw GraphFileError(path, "file", std::string("cannot be written: ") + std::strerror(errno));
    }
    out << text;
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      throw GraphFileError(path, "file", "cannot be written");
    }
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    std::remove(temporary.c_str());
    throw GraphFileError(path, "file", std::string("cannot be written: ") + std::strerror(error));
  }
}

}  // namespace jhost
