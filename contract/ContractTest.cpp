// Every module class that the build's plug-ins register goes through its whole life here: clone,
// persistence, properties, ports, links, face, startup, close and destruction. A new plug-in is
// covered as soon as it is built.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ContractChecks.h"
#include "JClassRegistry.h"
#include "JIntegerData.h"
#include "PluginLoader.h"
#include "Runtime.h"
#include "TemporaryCurrentFolder.h"
#include "JTestSupport.h"

using namespace jhost;

namespace {

using ::testing::IsEmpty;

// The installed contract test (the kit's jhost::contract_test) checks the plug-ins of a project
// outside this tree: JHOST_CONTRACT_PLUGINS names their folder, and only they are loaded.
std::vector<std::string> pluginFolders() {
  if (const char* outside = std::getenv("JHOST_CONTRACT_PLUGINS"); outside != nullptr && *outside != '\0') {
    return {outside};
  }
  std::vector<std::string> folders = PluginLoader::defaultFolders();
  folders.push_back(JHOST_PLUGIN_FOLDER);
  return folders;
}

struct LoadedPlugins {
  std::vector<std::string> libraries;
  std::vector<std::string> errors;
};

// Loads every plug-in once, before the classes are listed for the tests.
const LoadedPlugins& loadedPlugins() {
  static const LoadedPlugins loaded = [] {
    LoadedPlugins result;
    for (const std::string& folder : pluginFolders()) {
      for (std::string& path : PluginLoader::loadFolder(folder, &result.errors)) {
        result.libraries.push_back(std::move(path));
      }
    }
    return result;
  }();
  return loaded;
}

std::vector<std::string> moduleClasses() {
  loadedPlugins();
  return JClassRegistry::instance().moduleClassNames();
}

TEST(ContractSetup, EveryPluginLoadsAndRegistersTheClassItIsNamedAfter) {
  const LoadedPlugins& loaded = loadedPlugins();
  EXPECT_THAT(loaded.errors, IsEmpty());
  ASSERT_FALSE(loaded.libraries.empty()) << "no plug-ins in " << pluginFolders().back();
  ASSERT_FALSE(moduleClasses().empty());
  for (const std::string& path : loaded.libraries) {
    // libJTimerObj.so registers JTimerObj.
    std::string stem = std::filesystem::path(path).stem().string();
    if (stem.rfind("lib", 0) == 0) stem.erase(0, 3);
    EXPECT_TRUE(JClassRegistry::instance().contains(stem)) << path << " registers no class " << stem;
  }
}

class ModuleContract : public ::testing::TestWithParam<std::string> {
 protected:
  std::unique_ptr<JModuleObj> make() {
    std::unique_ptr<JModuleObj> module = JClassRegistry::instance().makeModule(GetParam());
    if (!module) ADD_FAILURE() << GetParam() << " cannot be cloned from its prototype";
    return module;
  }

  // Lines of the debug channel that report a module call that threw.
  std::vector<std::string> failures() const {
    std::vector<std::string> found;
    for (const std::string& text : debug_.texts()) {
      if (text.find(" failed: ") != std::string::npos) found.push_back(text);
    }
    return found;
  }

  // The test runs in a new empty folder, so that a module reading files of the current folder
  // (a profile, a file to replay) finds none and behaves as with a missing file.
  jtest::TemporaryCurrentFolder folder_{"contract"};
  jtest::DebugCapture debug_;
};

TEST_P(ModuleContract, ClonesAreOfTheRegisteredClass) {
  auto module = make();
  ASSERT_TRUE(module);
  EXPECT_EQ(module->className(), GetParam());
  std::unique_ptr<JObject> copy(module->clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->className(), GetParam());
  EXPECT_NE(dynamic_cast<JModuleObj*>(copy.get()), nullptr);
}

TEST_P(ModuleContract, ContentReadBackIntoAFreshCloneIsWrittenTheSame) {
  auto module = make();
  auto fresh = make();
  ASSERT_TRUE(module && fresh);
  EXPECT_THAT(contract::checkContentRoundTrip(*module, *fresh), IsEmpty()) << "defaults";

  // The same with every setting changed from its default, as far as the properties reach.
  auto changed = make();
  auto restored = make();
  ASSERT_TRUE(changed && restored);
  EXPECT_THAT(contract::enterExtremeProperties(*changed), IsEmpty());
  EXPECT_THAT(contract::checkContentRoundTrip(*changed, *restored), IsEmpty()) << "changed settings";
  EXPECT_EQ(restored->numInputs, changed->numInputs);
  EXPECT_EQ(restored->numOutputs, changed->numOutputs);
}

TEST_P(ModuleContract, PropertiesHaveNamesAndValidValues) {
  auto module = make();
  ASSERT_TRUE(module);
  EXPECT_THAT(contract::checkProperties(*module), IsEmpty());
  EXPECT_THAT(contract::enterExtremeProperties(*module), IsEmpty());
  EXPECT_THAT(contract::checkProperties(*module), IsEmpty()) << "after changing every property";
}

TEST_P(ModuleContract, PortsHaveUniqueTagsAndKnownTypes) {
  auto module = make();
  ASSERT_TRUE(module);
  EXPECT_THAT(contract::checkPorts(*module), IsEmpty()) << "defaults";
  EXPECT_THAT(contract::enterExtremeProperties(*module), IsEmpty());
  EXPECT_THAT(contract::checkPorts(*module), IsEmpty()) << "after changing every property";
}

TEST_P(ModuleContract, FaceAnswersForEveryPort) {
  auto module = make();
  ASSERT_TRUE(module);
  EXPECT_THAT(contract::checkFace(*module), IsEmpty()) << "defaults";
  EXPECT_THAT(contract::enterExtremeProperties(*module), IsEmpty());
  EXPECT_THAT(contract::checkFace(*module), IsEmpty()) << "after changing every property";
}

// Links from a matching test source to every input that allows one and to a matching test sink
// from every output that allows one are made, the module starts, takes a plain value on every
// linked input, closes and is destroyed, and none of its calls throws.
TEST_P(ModuleContract, LinksStartupDeliveriesCloseAndDestroyRunCleanly) {
  std::size_t linked = 0;
  std::size_t allowed = 0;
  {
    Runtime runtime;
    JModuleObj& module = runtime.create("m", GetParam());
    std::vector<JTestSourceObj*> sources;
    for (int port = 0; port < module.numInputs; ++port) {
      if (!module.inputAllowed(port)) continue;
      ++allowed;
      const std::string name = "source" + std::to_string(port);
      auto* source = static_cast<JTestSourceObj*>(&runtime.add(
          name, std::make_unique<JTestSourceObj>(std::vector<int>{module.inputType(port)})));
      EXPECT_NO_THROW(runtime.link(name, 0, "m", port)) << "input " << port;
      sources.push_back(source);
    }
    for (int port = 0; port < module.numOutputs; ++port) {
      if (!module.outputAllowed(port)) continue;
      ++allowed;
      const std::string name = "sink" + std::to_string(port);
      runtime.add(name, std::make_unique<JTestSinkObj>(std::vector<int>{module.outputType(port)}));
      EXPECT_NO_THROW(runtime.link("m", port, name, 0)) << "output " << port;
    }
    linked = runtime.links().size();
    runtime.startup("m");
    runtime.runPending();
    for (JTestSourceObj* source : sources) {
      // Zero and an empty block: values that ask a module to do nothing, not to connect or send.
      if (source->outputType(0) == JIntegerData::id) {
        source->send(0, 0);
      } else {
        source->send(0, JBlock());
      }
    }
    runtime.runPending();
    Runtime::callModule(module, "close", [&] { module.close(); });
    runtime.runPending();
  }
  EXPECT_EQ(linked, allowed);
  EXPECT_THAT(failures(), IsEmpty());
}

TEST_P(ModuleContract, ACloneOfAStartedModuleLivesAndDiesOnItsOwn) {
  Runtime runtime;
  JModuleObj& module = runtime.create("m", GetParam());
  runtime.startup("m");
  std::unique_ptr<JObject> copy(module.clone());
  ASSERT_TRUE(copy);
  runtime.remove("m");
  copy.reset();
  EXPECT_THAT(failures(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Registered, ModuleContract, ::testing::ValuesIn(moduleClasses()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ModuleContract);

}  // namespace
