#include "ClassesCommand.h"

#include <charconv>
#include <memory>

#include <nlohmann/json.hpp>

#include "ClassListing.h"
#include "JClassRegistry.h"
#include "ClosestName.h"
#include "JComponent.h"
#include "JDebugChannel.h"
#include "ModuleSettings.h"
#include "JhostProgram.h"

namespace jhost {

namespace {

// The content a graph file would hold for `settings`: a value is taken as the kind the class
// reads under its key (an integer, or the text as written); a key the class does not read keeps
// the text, for the settings check to refuse with the keys it has.
bool settingsContent(const std::string& className, const std::vector<std::string>& settings,
                     nlohmann::ordered_json* content, std::string* refusal) {
  const std::vector<ModuleSetting> known = ModuleSettings::settingsOf(className);
  // Settings are taken in order, so when a key is given twice the later value replaces the earlier
  // one.
  for (const std::string& setting : settings) {
    const std::size_t equals = setting.find('=');
    // The split is at the first '=': "a=b=c" gives key "a" and value "b=c", and "a=" gives an
    // empty value. "=5" has no key and is refused.
    if (equals == std::string::npos || equals == 0) {
      *refusal = "--set '" + setting + "' is not KEY=VALUE";
      return false;
    }
    const std::string key = setting.substr(0, equals), value = setting.substr(equals + 1);
    bool integer = false;
    for (const ModuleSetting& s : known) integer = integer || (s.key == key && s.kind == JDictionary::Kind::integer);
    if (!integer) {
      (*content)[key] = value;
      continue;
    }
    long long number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // from_chars stops at the first character it cannot use, so "12x" parses as 12 and only the
    // end check refuses it. An empty value, a leading '+' or space, and a number too large for
    // long long come back as errors.
    if (error != std::errc() || end != value.data() + value.size()) {
      *refusal = "--set " + key + ": '" + value + "' is not an integer";
      return false;
    }
    (*content)[key] = number;
  }
  return true;
}

int listOneClass(const ClassesOptions& options, std::ostream& out, std::ostream& err) {
  const std::vector<std::string> names = JClassRegistry::instance().moduleClassNames();
  std::unique_ptr<JModuleObj> module = JClassRegistry::instance().makeModule(options.name);
  if (!module) {
    err << "jhost: unknown class '" << options.name << "'" << didYouMean(options.name, names)
        << "; jhost classes lists them all" << std::endl;
    return 1;
  }
  nlohmann::ordered_json content = nlohmann::ordered_json::object();
  std::string problem;
  if (!settingsContent(options.name, options.settings, &content, &problem)) {
    err << "jhost: " << problem << std::endl;
    return 2;
  }
  SettingsRefusal refusal;
  std::vector<SettingsAdjustment> adjusted;
  // The module changes in place, so the ports and properties listed below follow these settings.
  // Values brought into range are not refusals; they come back in `adjusted` and are only warned
  // about.
  if (!ModuleSettings::restore(*module, content, &refusal, &adjusted)) {
    err << "jhost: --set " << refusal.key << ": " << refusal.reason << std::endl;
    return 2;
  }
  for (const SettingsAdjustment& a : adjusted) {
    err << "jhost: warning: --set " << a.key << ": " << a.given << " is out of range, " << a.used << " used" << std::endl;
  }
  out << describeModule(options.name, *module);
  return 0;
}

}  // namespace

int listClasses(const ClassesOptions& options, std::ostream& out, std::ostream& err) {
  // This check comes before the plug-ins are loaded, so a usage error costs no loading.
  if (!options.name.empty() || !options.settings.empty()) {
    if (options.name.empty()) {
      err << "jhost: --set needs a class: jhost classes NAME --set KEY=VALUE" << std::endl;
      return 2;
    }
  }
  if (!loadPlugins(options.plugins, err)) return 1;
  const std::vector<std::string> names = JClassRegistry::instance().moduleClassNames();
  if (names.empty()) {
    err << "jhost: no module classes registered (no plug-ins found)" << std::endl;
    return 1;
  }
  // Learning a class's settings restores modules with values beyond their ranges; what they say
  // about those is not news to the reader of a listing.
  JDebugChannel::capture([](const std::string&, const std::string&) {});
  // The comma expression writes the full listing and yields 0. Holding the status in a variable,
  // instead of returning here, lets both branches reach the call that puts the debug channel back
  // on stderr.
  const int status = options.name.empty() ? (out << describeModuleClasses(names), 0) : listOneClass(options, out, err);
  JDebugChannel::toStderr();
  out.flush();
  return status;
}

void addClassesCommand(JhostProgram& program) {
  // Shared with the callback, which runs after this function has returned.
  auto options = std::make_shared<ClassesOptions>();
  CLI::App* classes = program.addCommand(
      "classes", "list the registered module classes with their ports, properties and settings",
      [&program, options] { return listClasses(*options, program.out, program.err); });
  classes->add_option("name", options->name, "one class, e.g. JTrackerObj")->type_name("NAME");
  classes->add_option("--set", options->settings, "a setting of that class, as in a graph file (repeatable)")
      ->type_name("KEY=VALUE");
  addPluginOption(*classes, options->plugins);
}

}  // namespace jhost
